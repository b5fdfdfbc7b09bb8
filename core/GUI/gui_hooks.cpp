#include "core/GUI/gui_hooks.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/key_binding_table.h"

void gui_install_hooks()
{
    app_ui_services& ui = app_ui_service_hooks();
    ui.gui_mouse_down = &gui_mouse_down;
    ui.gui_mouse_up = &gui_mouse_up;
    ui.gui_mouse_hover = &gui_mouse_hover;
    ui.gui_mouse_drag = [](const app_mouse_event& event) { gui_mouse_drag(event); };
    ui.gui_mouse_wheel = &gui_mouse_wheel;
    ui.gui_root_commander_take_focus = [] {
        gui_widget_controller* root = gui_get_root_controller();
        return root && gui_commander::take_focus(root->root_widget());
    };
    gui_cursor_name.install(&gui_mouse_cursor_name);
    gui_cursor_hotspot.install(&gui_mouse_cursor_hotspot);
    ui.gui_get_cursor = [](float x, float y, int& kind) { gui_get_cursor(x, y, kind); };
    ui.gui_get_help_text = [](float x, float y, std::string& text) { gui_get_help_text(x, y, text); };
    key_binding_set_gui_dispatch(&gui_dispatch_command);
}
