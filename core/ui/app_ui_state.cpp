/*
 * Holds the shell's one UI record, built on first use, and the quit flag, whose atomic store and
 * load let any thread request a quit or see one, the platform's own request included.
 */
#include "core/ui/app_ui_state.h"

#include "core/platform/platform_events.h"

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

bool app_quit_requested() { return quit_flag.load(std::memory_order_acquire) != 0 || platform::quit_requested(); }

void app_request_quit() { quit_flag.store(1, std::memory_order_release); }
