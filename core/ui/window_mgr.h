#pragma once
// The window manager: the program's output windows and offscreen targets,
// placed in one shared coordinate space, the UI space, in which the widget
// toolkit lays out, draws and hit-tests. It answers the geometric questions
// (desktop bounds, what lies under a point or holds a rectangle, which
// monitor a rectangle belongs to, where a UI rectangle lies on the screen),
// creates and destroys windows and targets, and keeps the UI scale.
//
// UI space: integer UI units, x to the right, y upwards; a UI rectangle is
// left, bottom, right, top and contains a point when left <= x < right and
// bottom <= y < top. Screen rectangles (gfx_window_rect) are left, top,
// right, bottom in pixels, y downwards.
//
// Main thread only: every caller (start-up, the frame, the window callbacks
// of the message pump, modal loops) runs there, so nothing here is locked.
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/gfx/gfx_window_sizing.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class skyloom_window;

enum wmgr_mode : int {
    wmgr_mode_window = 0,     // a captioned window whose client area is the window's bounds
    wmgr_mode_fullscreen = 1, // a borderless window covering a monitor
    wmgr_mode_arbitrary = 2,  // a borderless window whose client area is the arbitrary bounds
};

enum wmgr_usage : int {
    wmgr_usage_normal_visuals = 0,
    wmgr_usage_panel_only = 1,
    wmgr_usage_ios = 2,
    wmgr_usage_misc_popout = 3,
    wmgr_usage_avionics = 4,
};

struct wmgr_ui_rect {
    int left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const wmgr_ui_rect&) const = default;
};

// A drawing target that is not a window: a framebuffer of its size (colour
// bridge_rgba with a mip chain, the device's depth format, cleared by its
// pass), named after the target, with the views a reader of the picture
// takes: one per level of the colour image (at most 10 levels), and two in
// the sRGB bridge format, of level 0 and of every level. The
// floating-window controller refuses this kind of floating window, so in
// the installer the target list stays empty.
struct wmgr_offscreen_target {
    static constexpr std::uint32_t mip_levels = 10;

    int width = 0, height = 0;
    wmgr_ui_rect ui_bounds;
    std::string name;
    // None before the first resize or without a device. Released views
    // first, the framebuffer last.
    gfx_object_handle<gfx_framebuffer> framebuffer;
    gfx_object_handle<gfx_texture_mip_tree> mip_tree;
    gfx_object_handle<gfx_texture_view> level0_view;
    gfx_object_handle<gfx_texture_view> all_levels_view;

    // Stores the size, makes the framebuffer and its views anew on the
    // calling thread's device (releasing the old ones; the call returns once
    // the storage exists) and lays out; the same size does nothing.
    void resize(int new_width, int new_height);
    void get_bounds(wmgr_ui_rect& out) const { out = ui_bounds; }
    // Lets go of the views and the framebuffer.
    void release_objects();
};

// What a look-up found: at most one of the two is set.
struct wmgr_target {
    skyloom_window* window = nullptr;
    wmgr_offscreen_target* target = nullptr;
};

// Windows. Creation builds the platform window (a failure there is the fatal
// alert of skyloom_window) and lays out. A maximum of 0 means no maximum.
skyloom_window* wmgr_create_window(int mode, int usage, const gfx_window_rect& bounds, int monitor,
                                   std::uintptr_t owner_data, int detached, int min_width, int min_height,
                                   int max_width, int max_height, bool resizable, const std::string& title);
// The main window is never destroyed this way: it takes over the first
// attached window after it, which is destroyed instead (nothing happens when
// there is none). A null window is ignored.
void wmgr_destroy_window(skyloom_window* window);
int wmgr_window_count();
skyloom_window* wmgr_window_at(int index); // 0 <= index < count
skyloom_window* wmgr_main_window();        // null before start-up made it
// Begins and ends the frame of every window other than the main window, with
// nothing drawn, so that they keep presenting while a modal loop draws only
// the main window.
void wmgr_present_other_windows();
float wmgr_get_ui_scale();
// Stores the UI scale (the window set-up and the main window's resize do).
void wmgr_set_ui_scale(float scale);

// Layout.
void wmgr_layout_windows();
void wmgr_desktop_bounds(wmgr_ui_rect& out);
void wmgr_total_desktop_bounds(wmgr_ui_rect& out);
bool wmgr_fullscreen_bounds_for_monitor(int monitor, wmgr_ui_rect& out);

// Finding targets; the found one's UI bounds are copied out (left alone when
// nothing is found).
wmgr_target wmgr_find_target_at_point(float x, float y, wmgr_ui_rect& out);
wmgr_target wmgr_find_target_at_rect_center(const wmgr_ui_rect& rect, wmgr_ui_rect& out);
wmgr_target wmgr_find_target_for_rect(const wmgr_ui_rect& rect, wmgr_ui_rect& out);

// Mapping.
bool wmgr_ui_rect_to_screen(const wmgr_ui_rect& rect, gfx_window_rect& out);
int wmgr_monitor_for_rect(const gfx_window_rect& rect);
float interp_clamped(float x1, float y1, float x2, float y2, float x);

// Offscreen targets.
wmgr_offscreen_target* wmgr_create_offscreen_target(int width, int height, const std::string& name);
void wmgr_destroy_offscreen_target(wmgr_offscreen_target* target);
wmgr_offscreen_target* wmgr_active_offscreen_target();

// The window whose frame is open (between begin_frame and end_frame), or null.
skyloom_window* wmgr_window_being_drawn();
void wmgr_set_window_being_drawn(skyloom_window* window);

// Re-evaluates the active window (the first with its active flag) and, when
// it changed, notifies every notifiable with category 0, code 17 and it.
void wmgr_update_active_window();

// Destroys every window and target and empties the render-pass registry
// (tests; the program's windows end with the process).
void wmgr_destroy_all();

// The window list's own part of construction and destruction (skyloom_window).
void wmgr_append_window(skyloom_window* window);
void wmgr_remove_window(skyloom_window* window);
// Announces the active window again when `window` (going away) was the one announced.
void wmgr_forget_announced(skyloom_window* window);
