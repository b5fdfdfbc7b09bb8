#pragma once
// Hooks through which the shell reaches the subsystems that are not built
// yet: drawing, widgets, textures, the installer's screens and wizards.
// Each hook has the name of the call it stands for and does nothing while it
// is not installed (a result is 0, empty or null), so the step that calls it
// is left out; the program's hook test lists them as deliberately absent
// until their subsystem lands.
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
// start-up by the higher one: see core/platform/UTL_hook.h.
//
// Main thread only: hooks are installed before start-up and called from the
// main thread.
#include "core/platform/UTL_hook.h"
#include "core/ui/app_ui_services.h"

#include <string>

class gui_widget_controller;
class wizard_func;

struct app_services {
    // Installer application: the first wizard and its steps, the main window.
    UTL_hook<wizard_func*(int wizard_kind, const std::string& path, int argument)> create_first_wizard{
        "app_services::create_first_wizard", UTL_hook_default::nothing};
    UTL_hook<wizard_func*(wizard_func* step)> wizard_func_enter{"app_services::wizard_func_enter",
                                                                UTL_hook_default::nothing};
    UTL_hook<std::string(wizard_func* step)> wizard_func_name{"app_services::wizard_func_name",
                                                              UTL_hook_default::nothing};
    UTL_hook<gui_widget_controller*(wizard_func* step)> ins_ui_main_create{"app_services::ins_ui_main_create",
                                                                           UTL_hook_default::nothing};
};

// The hooks of the process.
app_services& app_service_hooks();
