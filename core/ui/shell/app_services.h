#pragma once
// Hooks through which the shell reaches the subsystems that are not built
// yet: graphics, drawing, widgets, the installer's screens and the command
// interface's scripts. Each hook has the name of the call it stands for; an
// empty hook means that the subsystem is not part of this build, and the step
// that calls it does nothing.
//
// This table shrinks as the program grows. The shell (core/ui/shell) sits
// above every subsystem it drives, so it calls each one directly, through the
// subsystem's own header and types: when a subsystem lands, the shell
// includes its header and calls it, and that subsystem's hooks are deleted
// from this table (their tests move to the real calls). Never add a hook here
// for a subsystem that exists.
//
// Hooks remain only where a lower folder must call a higher one (an alert
// drawn by the widget toolkit, the frame calling the installer's screens).
// Such a hook is declared by the lower folder, typed, and installed at
// start-up by the higher one: see core/ui/app_ui_services.h (core/ui calling
// the widget toolkit) and UTL_alert_set_handler in core/debug/UTL_alert.h.
//
// Main thread only: hooks are installed before start-up and called from the
// main thread.
#include "core/ui/app_ui_services.h"

#include <functional>
#include <string>
#include <vector>

class gui_widget_controller;
struct wmgr_ui_rect;

struct app_services {
    // Widget toolkit: the drawing of the tree and the floating windows.
    std::function<void(const wmgr_ui_rect& window, const wmgr_ui_rect& desktop, int flag)> gui_draw_frame;
    std::function<void(gui_widget_controller* controller, int layer, int decoration, bool show)>
        gui_floating_window_mgr_add_window;
    std::function<void(gui_widget_controller* controller, int mode, int monitor)>
        gui_floating_window_mgr_set_window_positioning_mode;
    std::function<void(gui_widget_controller* controller, bool show, int mode, float fade)>
        gui_floating_window_mgr_show_window;

    // Drawing: the render defaults and the environment constants.
    std::function<void()> render_settings_set_defaults;
    std::function<void()> environment_ubo_init_once;

    // Installer application: the first wizard and its steps, the main window.
    std::function<app_object(int wizard_kind, const std::string& path, int argument)> create_first_wizard;
    std::function<app_object(app_object step)> wizard_func_enter;
    std::function<std::string(app_object step)> wizard_func_name;
    std::function<gui_widget_controller*(app_object step)> ins_ui_main_create;

    // Command interface: the scripts of "--ui_script", each in a new session.
    std::function<void(const std::string&)> CLI_queue_script_files;
};

// The hooks of the process.
app_services& app_service_hooks();
