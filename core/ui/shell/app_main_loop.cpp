#include "core/ui/shell/app_main_loop.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_frame_latch.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/platform/platform_events.h"
#include "core/platform/win32_platform_services.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_thread.h"
#include "core/ui/app_cursor.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/xtim_class.h"

namespace {

// The tree draws through the thread's drawing state into the pass the
// window's frame began: there is neither without a graphics device, and no
// pass in a frame whose window image could not be had. Drawing outside a
// pass is fatal, so such a frame draws nothing.
bool frame_has_a_pass()
{
    gfx_logical_device* device = gfx_get_current_device();
    gfx_command_buffer* commands = device ? device->get_current_command_buffer() : nullptr;
    return OGL_current_state() && commands && commands->in_render_pass();
}

} // namespace

void win32_pump_messages(int wait_units)
{
    platform::pump_events(wait_units);
    // Discs and drives coming and going reach the device-change filter the
    // way the window system's notices would.
    win32_poll_device_changes();
    if (platform::quit_requested())
        app_request_quit();
}

void win32_run_main_loop(const std::function<int()>& idle, const std::function<void()>& frame)
{
    while (!app_quit_requested()) {
        win32_pump_messages(idle());
        frame();
    }
}

void win32_run_one_turn(const std::function<int()>& idle, const std::function<void()>& frame)
{
    idle();
    win32_pump_messages(0);
    frame();
}

int runloop_idle()
{
    app_ui_state& ui = app_shell_ui();
    ui.mouse.pressed_outside[0] = ui.mouse.pressed_outside[1] = 0;
    ui.mouse.released_outside[0] = ui.mouse.released_outside[1] = 0;
    ui.key_activity = 0;
    if (ui.app_state == app_state_starting) {
        ui.ui_ready = true;
        ui.app_state = app_state_running;
        app_clear_mouse_events(ui);
    }
    return 1;
}

void runloop_frame()
{
    app_ui_state& ui = app_shell_ui();

    gui_mouse_held_tick();
    if (CLI_allowed() && !ui.modal_frame)
        CLI_per_frame();
    ui.cursor_kind = 0;
    app_frame_timer().update(0.0);
    key_binding_table_instance().update();
    if (!app_state_is_modal(ui.app_state) && !ui.modal_frame) {
        app_draw_frame();
        gfx_set_frame_latch();
    }
    OGL_swap_frame();
    if (ui.app_state != app_state_alert)
        UTL_runloop_pump(static_cast<int>(UTL_runloop_tasks_per_frame.get_float()),
                         static_cast<int>(UTL_runloop_time_per_frame_usec.get_float()));
}

void app_draw_widget_tree(const wmgr_ui_rect& window, const wmgr_ui_rect& layout)
{
    // The main window's drawing state (none without a graphics device).
    const bool drawing = OGL_current_state() != nullptr;
    if (drawing) {
        OGL_push_projection();
        OGL_set_ortho(static_cast<float>(window.left), static_cast<float>(window.right),
                      static_cast<float>(window.bottom), static_cast<float>(window.top), -1.0f, 1.0f);
        OGL_reset_transforms();
    }
    if (frame_has_a_pass())
        gui_draw_frame(window, layout, 0);
    if (drawing)
        OGL_pop_projection();
}

int app_frame_pacing_ms(float smoothed_frame_time)
{
    double t = smoothed_frame_time;
    if (t < 0.03)
        return static_cast<int>((0.033 - t) * 1000.0);
    return 0;
}

void app_draw_frame()
{
    skyloom_window* main_window = wmgr_main_window();
    skyloom_window::begin_frame(main_window);

    int pause_ms = app_frame_pacing_ms(app_frame_timer().smoothed_frame_time);
    if (pause_ms > 0)
        UTL_sleep_ms(pause_ms);

    wmgr_ui_rect desktop;
    wmgr_desktop_bounds(desktop);
    gui_layout_frame(desktop);
    app_draw_widget_tree(app_main_window_bounds(), desktop);

    app_ui_state& ui = app_shell_ui();
    app_update_cursor(app_cursor(), ui, ui.app_state, static_cast<float>(app_frame_timer().elapsed));
    gui_frame_update();
    skyloom_window::end_frame(main_window);
}

wmgr_ui_rect app_main_window_bounds()
{
    wmgr_ui_rect bounds;
    if (skyloom_window* main_window = wmgr_main_window())
        main_window->get_ui_bounds(bounds);
    return bounds;
}

void app_set_state(app_ui_state& ui, int new_state, int root_mode)
{
    // The running state's root is the floating window manager, which floating
    // windows bring; until they exist every state but the alert's has none.
    if (new_state != app_state_alert)
        gui_set_root_controller(nullptr, root_mode);
    ui.ui_ready = true;
    ui.app_state = new_state;
    app_clear_mouse_events(ui);
}
