#pragma once
// The hook through which the shell reaches the installer application, which
// sits above it: the shell (core/ui/shell) calls every subsystem below it
// directly, through that subsystem's own header and types, and keeps a hook
// only where it must call a higher folder. Such a hook is declared here,
// typed, and installed at start-up by the higher folder (see
// core/platform/UTL_hook.h); while it is not installed it does nothing and
// its result is null, so the step that calls it is left out.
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
