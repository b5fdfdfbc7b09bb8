/*
 * Shows start-up progress on a loading screen, made on first use, by running one modal frame per
 * call with that screen as the root. The outermost of nested calls saves the previous root and app
 * state and restores them afterwards.
 */
#include "core/ui/shell/hl_progress.h"

#include "core/GUI/gui_frame.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/app_alert.h"

#include <utility>
#include <vector>

namespace {

struct progress_state {
    gui_widget_controller* loading_screen = nullptr;
    bool screen_made = false;
    int depth = 0;
    // {root controller, app state} saved when the outermost call began.
    std::vector<std::pair<gui_widget_controller*, int>> modal_stack;
};

progress_state& state()
{
    static progress_state s;
    return s;
}

} // namespace

int hl_progress_depth() { return state().depth; }

void hl_show_progress(const std::string& text, float fraction)
{
    progress_state& s = state();
    app_alert_hooks& hooks = app_alert_service_hooks();
    // screen_made limits creation to one attempt, even when the hook returns null.
    if (!s.screen_made) {
        s.screen_made = true;
        s.loading_screen = hooks.create_loading_screen(0);
    }
    if (s.loading_screen)
        hooks.loading_screen_set_progress(s.loading_screen, text, fraction);

    // Only the outermost call saves and swaps the root; nested calls just draw.
    if (s.depth++ == 0) {
        s.modal_stack.emplace_back(gui_get_root_controller(), app_shell_ui().app_state);
        if (s.loading_screen)
            gui_set_root_controller(s.loading_screen, gui_root_mode_main_window);
    }
    app_modal_loop_frame(0);
    if (--s.depth == 0) {
        auto [root, app_state] = s.modal_stack.back();
        app_end_modal(app_state, root);
        s.modal_stack.pop_back();
    }
}
