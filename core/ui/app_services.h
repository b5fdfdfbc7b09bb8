#pragma once
// Services that the shell's start-up, frame and entry call in the subsystems
// that are built on the shell: graphics, drawing, widgets, the window manager,
// the installer's screens, the command interface's scripts and the install
// engine's analytics recorder. Each is a hook under the service's own name,
// installed by its subsystem before start-up (main wires the platform
// cursors). An empty hook means that the service is not part of this build,
// and the step that calls it does nothing. The shell's own services (alerts,
// progress, shut-down) and those below it (job system, named variables, log,
// files, the install engine's state, the command interface's core, named
// commands and key bindings) are called directly.
// Main thread only: hooks are installed before start-up and called from the
// main thread.
#include <functional>
#include <string>
#include <vector>

// Roots of the widget tree that the shell chooses between.
enum class app_root { none, floating_window_manager };

// A rectangle in UI units, y growing upwards.
struct app_rect {
    float left = 0, bottom = 0, right = 0, top = 0;
};

// Opaque objects of higher subsystems that the shell only passes along.
using app_object = void*;

struct app_services {
    // Widget toolkit.
    std::function<void(app_root, int mode)> gui_set_root_controller;
    std::function<void()> gui_mouse_held_tick;
    std::function<void(const app_rect&)> gui_layout_frame;
    std::function<void(const app_rect& window, const app_rect& desktop, int flag)> gui_draw_frame;
    std::function<void()> gui_frame_update;
    std::function<void(std::function<void()>)> gui_deferred_call;
    std::function<void(app_object controller, int layer, int decoration, bool show)> gui_floating_window_mgr_add_window;
    std::function<void(app_object controller, int mode, int monitor)> gui_floating_window_mgr_set_window_positioning_mode;
    std::function<void(app_object controller, bool show, int mode, float fade)> gui_floating_window_mgr_show_window;
    std::function<void(app_object controller)> gui_commander_take_focus;

    // Window manager and main window.
    std::function<void(int)> wmgr_display_setup;
    std::function<app_rect()> wmgr_desktop_bounds;
    std::function<app_rect()> skyloom_window_get_ui_bounds;
    std::function<void()> skyloom_window_begin_frame;
    std::function<void()> skyloom_window_end_frame;
    // The window or offscreen target under a point; false when there is none.
    std::function<bool(float x, float y, app_rect& bounds)> wmgr_find_target_at_point;
    // The first window's bounds joined with those of every further window that is not detached.
    std::function<app_rect()> wmgr_attached_windows_bounds;

    // Cursors and the hover tip (widget toolkit, drawing, platform services).
    std::function<std::string(int kind)> gui_cursor_name;
    std::function<void(int kind, int& x, int& y)> gui_cursor_hotspot;
    std::function<void(float x, float y, int& kind)> gui_get_cursor;
    std::function<void(float x, float y, std::string& text)> gui_get_help_text;
    // The hover tip's controller and its anchor, made once.
    std::function<std::pair<app_object, app_object>()> help_tip_create;
    std::function<void(app_object tip, const std::string& text)> help_tip_set_text;
    std::function<void(app_object anchor, int direction)> help_tip_anchor_set_direction;
    std::function<bool(app_object controller)> gui_floating_window_mgr_has_window;
    std::function<void(app_object controller, int flags)> gui_floating_window_mgr_set_window_flags;
    std::function<void(app_object controller, int l, int b, int r, int t)> gui_floating_window_mgr_set_window_bounds;
    std::function<float(const std::string& text)> OGL_font_measure_string;
    std::function<int(const std::string& text, float wrap_width)> OGL_font_count_string_lines;
    std::function<float()> OGL_font_get_line_spacing;
    // A cursor from an embedded PNG image ("RESOURCE:<name>.png") with its hot
    // spot; none when the image is missing or does not read.
    std::function<app_object(const std::string& resource, int hot_x, int hot_y)> win32_cursor_from_png;
    std::function<void()> win32_hide_cursor;
    std::function<void()> win32_show_cursor;
    std::function<void()> win32_set_arrow_cursor;
    std::function<void(app_object cursor)> win32_set_cursor;

    // Drawing and text.
    std::function<void()> OGL_push_projection;
    std::function<void()> OGL_pop_projection;
    std::function<void(float l, float r, float b, float t, float n, float f)> OGL_set_ortho;
    std::function<void()> OGL_reset_transforms;
    std::function<void()> OGL_swap_frame;
    std::function<void(int entry, float red, float green, float blue)> OGL_palette_set_color;
    std::function<void()> OGL_draw_context_init;
    std::function<void()> render_settings_set_defaults;
    std::function<void()> environment_ubo_init_once;

    // Graphics layer: the "Init" command buffer of start-up (created with
    // type 4, begun and pushed; then ended, submitted and popped; finally
    // released), until the graphics layer makes command buffers.
    std::function<void()> gfx_begin_init_command_buffer;
    std::function<void()> gfx_end_init_command_buffer;
    std::function<void()> gfx_release_init_command_buffer;

    // The parallel builds of start-up: a continuation group with the pipeline
    // builds of the legacy 2D/3D shaders, the font shader, the minify program
    // and the built-in programs queued on it; the texture manager with its
    // built-in textures made meanwhile on the main thread; then the main
    // thread helps until the group is done and releases it.
    std::function<void()> queue_startup_builds;
    std::function<void()> tman_class_TEX_init;
    std::function<void()> drain_startup_builds;

    // Install engine: the analytics recorder's session.
    std::function<void(const std::string& product, const std::string& version)> ins_analytics_start_session;

    // Installer application: the first wizard and its steps, the main window.
    std::function<app_object(int wizard_kind, const std::string& path, int argument)> create_first_wizard;
    std::function<app_object(app_object step)> wizard_func_enter;
    std::function<std::string(app_object step)> wizard_func_name;
    std::function<app_object(app_object step)> ins_ui_main_create;

    // Command interface: the scripts of "--ui_script", each in a new session.
    std::function<void(const std::string&)> CLI_queue_script_files;
};

// The hooks of the process.
app_services& app_service_hooks();
