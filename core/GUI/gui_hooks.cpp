/*
 * Fills the hook slots of the lower layers with forwarders into the toolkit. The main window's
 * mouse calls, root focus, cursor and help-text queries, command dispatch, floating-window
 * management, hover-tip creation and text, and the tip font each get a lambda or a function
 * pointer. Nothing is called while installing; the slots are only filled here, and the hooks run
 * later when the lower layers invoke them.
 */
#include "core/GUI/gui_hooks.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/help_tip_wc.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/key_binding_table.h"

void gui_install_hooks()
{
    app_ui_services& ui = app_ui_service_hooks();
    // The toolkit's entry points answer 0 when they took the event.
    ui.gui_mouse_down.install(
        [](const app_mouse_event& event, int click_count) { return gui_mouse_down(event, click_count) == 0; });
    ui.gui_mouse_up.install([](const app_mouse_event& event) { return gui_mouse_up(event) == 0; });
    // Hover, cursor name and cursor hotspot are installed as plain function pointers, so their
    // signatures must match the slots exactly.
    ui.gui_mouse_hover.install(&gui_mouse_hover);
    ui.gui_mouse_drag.install([](const app_mouse_event& event) { gui_mouse_drag(event); });
    ui.gui_mouse_wheel.install([](float x, float y, int clicks) { return gui_mouse_wheel(x, y, clicks) == 0; });
    ui.gui_root_commander_take_focus.install([] {
        gui_widget_controller* root = gui_get_root_controller();
        // Without a root controller the hook answers false.
        return root && gui_commander::take_focus(root);
    });
    gui_cursor_name.install(&gui_mouse_cursor_name);
    gui_cursor_hotspot.install(&gui_mouse_cursor_hotspot);
    ui.gui_get_cursor.install([](float x, float y, int& kind) { gui_get_cursor(x, y, kind); });
    ui.gui_get_help_text.install([](float x, float y, std::string& text) { gui_get_help_text(x, y, text); });
    // Commands from the key bindings reach the toolkit through gui_dispatch_command.
    key_binding_gui_dispatch.install(&gui_dispatch_command);
    // The hover tip's windows.
    ui.gui_floating_window_mgr_add_window.install([](gui_widget_controller* c, int layer, int decoration, bool show) {
        // Each window hook forwards to the manager returned by gui_window_mgr.
        gui_window_mgr().add_window(c, layer, decoration, show);
    });
    ui.gui_floating_window_mgr_show_window.install(
            [](gui_widget_controller* c, bool show) { gui_window_mgr().show_window(c, show); });
    ui.gui_floating_window_mgr_has_window.install(
            [](gui_widget_controller* c) { return gui_window_mgr().has_window(c); });
    ui.gui_floating_window_mgr_set_window_flags.install(
            [](gui_widget_controller* c, int flags) { gui_window_mgr().set_window_flags(c, flags); });
    ui.gui_floating_window_mgr_set_window_bounds.install([](gui_widget_controller* c, int l, int b, int r, int t) {
        // The four ints are packed into a rect in left, bottom, right, top order.
        gui_window_mgr().set_window_bounds(c, {l, b, r, t});
    });
    // The hover tip and its anchor, made once for the life of the process.
    ui.help_tip_create.install([]() -> std::pair<gui_widget_controller*, gui_widget_controller*> {
        // Both controllers are allocated here and handed to the caller.
        return {new help_tip_wc, new help_tip_anchor_wc};
    });
    ui.help_tip_set_text.install([](gui_widget_controller* tip, const std::string& text) {
        // A controller that is not a help_tip_wc is ignored; the anchor hook below does the same
        // for help_tip_anchor_wc.
        if (auto* box = dynamic_cast<help_tip_wc*>(tip))
            box->set_tip_text(text);
    });
    ui.help_tip_anchor_set_direction.install([](gui_widget_controller* anchor, int direction) {
        // The direction int is passed straight to set_inverted.
        if (auto* arrow = dynamic_cast<help_tip_anchor_wc*>(anchor))
            arrow->set_inverted(direction);
    });
    // The hover tip's text style.
    ui.gui_help_tip_font.install([] {
        gui_text_style style;
        // Fills a local style from the numbered text style and answers its font.
        return gui_get_text_style(54, style).get_font();
    });
}
