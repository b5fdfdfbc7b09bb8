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
struct scripted_start;

// The installer application, which sits above the shell: it builds the
// top-level wizard for the scripted start (logging its choice) and, once the
// analytics session is open, enters the wizard's first step and makes the
// main installer window on the step reached.
class app_installer {
public:
    virtual ~app_installer() = default;
    virtual void choose_first_wizard(const scripted_start& start) = 0;
    // The main window, owned by the caller's floating-window manager.
    virtual gui_widget_controller* enter_first_step_and_make_window() = 0;
};

struct app_services {
    // Installer application: the first wizard, its first step and the main window.
    UTL_hook<app_installer*()> installer{"app_services::installer", UTL_hook_default::nothing};
};

// The hooks of the process.
app_services& app_service_hooks();
