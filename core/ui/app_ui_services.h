#pragma once
// Hooks that core/ui calls, for the cursor and hover tip of each frame and
// the main window's input. core/ui sits below the widget toolkit and the
// shell, above the drawing layer.
//
// - The widget toolkit's calls (cursor kinds and hot spots, help texts, the
//   hover tip's controller, floating windows) go up a layer: they stay hooks,
//   installed at start-up by the widget toolkit, typed by its controller
//   class, declared here only by name. The cursor images' names and hot
//   spots are already typed hooks of their own (below the struct).
// - The drawing layer's font measures are hooks only while the fonts are
//   not built: when they land, core/ui calls them directly and their hooks
//   go (the frame timer already writes the colour table directly). The
//   window manager is core/ui's own and called directly.
// - The platform cursor calls (cursors from images included) are connected
//   by main (app_install_platform_cursor_services), so that tests can watch
//   the cursor changes without a display.
// An empty hook means that the service is not part of this build, and the
// step that calls it does nothing. The shell's own hooks are in
// core/ui/shell/app_services.h.
// Main thread only: hooks are installed before start-up and called from the
// main thread.
#include "core/platform/UTL_hook.h"

#include <functional>
#include <string>
#include <utility>

// A rectangle in UI units, y growing upwards.
struct app_rect {
    float left = 0, bottom = 0, right = 0, top = 0;
};

// Opaque objects of higher subsystems that core/ui only passes along.
using app_object = void*;
// A controller of the widget toolkit, which sits above core/ui.
class gui_widget_controller;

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
    std::function<void(float x, float y, int& kind)> gui_get_cursor;
    std::function<void(float x, float y, std::string& text)> gui_get_help_text;
    // The hover tip's controller and its anchor, made once.
    std::function<std::pair<gui_widget_controller*, gui_widget_controller*>()> help_tip_create;
    std::function<void(gui_widget_controller* tip, const std::string& text)> help_tip_set_text;
    std::function<void(gui_widget_controller* anchor, int direction)> help_tip_anchor_set_direction;
    std::function<void(gui_widget_controller* controller, int layer, int decoration, bool show)> gui_floating_window_mgr_add_window;
    std::function<void(gui_widget_controller* controller, bool show, int mode, float fade)> gui_floating_window_mgr_show_window;
    std::function<bool(gui_widget_controller* controller)> gui_floating_window_mgr_has_window;
    std::function<void(gui_widget_controller* controller, int flags)> gui_floating_window_mgr_set_window_flags;
    std::function<void(gui_widget_controller* controller, int l, int b, int r, int t)> gui_floating_window_mgr_set_window_bounds;

    // Cursors and the hover tip: drawing layer (the tip font).
    std::function<float(const std::string& text)> OGL_font_measure_string;
    std::function<int(const std::string& text, float wrap_width)> OGL_font_count_string_lines;
    std::function<float()> OGL_font_get_line_spacing;

    // The main window's mouse input: widget toolkit. gui_mouse_down returns 0
    // when the interface took the press; gui_mouse_up and gui_mouse_wheel
    // return non-zero when the interface did not take the event.
    std::function<int(const app_mouse_event& event, int click_count)> gui_mouse_down;
    std::function<int(const app_mouse_event& event)> gui_mouse_up;
    std::function<void(float x, float y)> gui_mouse_hover;
    std::function<void(const app_mouse_event& event)> gui_mouse_drag;
    std::function<int(float x, float y, int clicks)> gui_mouse_wheel;
    // The root controller's commander takes the keyboard focus; false when
    // there is no root controller.
    std::function<bool()> gui_root_commander_take_focus;

    // The shell: the current app state applied again (after a resize).
    std::function<void()> app_reapply_state;

    // Cursors: platform layer. A cursor from an embedded PNG image
    // ("RESOURCE:<name>.png") with its hot spot; none when the image is
    // missing or does not read.
    std::function<app_object(const std::string& resource, int hot_x, int hot_y)> win32_cursor_from_png;
    std::function<void()> win32_hide_cursor;
    std::function<void()> win32_show_cursor;
    std::function<void()> win32_set_arrow_cursor;
    std::function<void(app_object cursor)> win32_set_cursor;
};

// The hooks of the process.
app_ui_services& app_ui_service_hooks();

// The widget toolkit's names of the cursor kinds ("mc_handle" for kind 19)
// and the hot spot of each kind's image, in pixels from its top-left
// corner. Until the toolkit installs them a kind has no name (so no image
// and no cursor of its own) and its hot spot is 0, 0.
extern UTL_hook<std::string(int kind)> gui_cursor_name;
extern UTL_hook<void(int kind, int& x, int& y)> gui_cursor_hotspot;
