#include "core/ui/app_ui_state.h"

#include "core/ui/app_services.h"

#include <atomic>

namespace {
std::atomic<int> quit_flag{0};
} // namespace

bool app_state_is_modal(int state) { return state >= app_state_modal_first && state <= app_state_modal_last; }

app_ui_state& app_shell_ui()
{
    static app_ui_state state;
    return state;
}

void app_clear_mouse_events(app_ui_state& ui)
{
    ui.mouse.held[0] = ui.mouse.held[1] = 0;
    ui.mouse.pressed_outside[0] = ui.mouse.pressed_outside[1] = 0;
    ui.mouse.wheel_clicks = 0;
}

void app_set_state(app_ui_state& ui, int new_state, int root_mode)
{
    const app_services& services = app_service_hooks();
    if (new_state != app_state_alert && services.gui_set_root_controller)
        services.gui_set_root_controller(new_state == app_state_running ? app_root::floating_window_manager
                                                                        : app_root::none,
                                         root_mode);
    ui.ui_ready = true;
    ui.app_state = new_state;
    app_clear_mouse_events(ui);
}

bool app_quit_requested() { return quit_flag.load(std::memory_order_acquire) != 0; }

void app_request_quit() { quit_flag.store(1, std::memory_order_release); }
