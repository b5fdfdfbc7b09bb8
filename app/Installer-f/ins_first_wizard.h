#pragma once
// Which wizard the installer opens at start-up, from the scripted start, the
// installation disc and the registered copies, and the entry's way to it.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/installer/UTL_installer.h"

#include <memory>

struct scripted_start;

// Builds the top-level wizard (logging the choice at debug level, tag
// "INS"). An unscripted start scans the disc first, through `drives`.
std::unique_ptr<wizard_collection> ins_choose_first_wizard(
    const scripted_start& start, const UTL_installer_drive_lister& drives = platform::optical_drive_roots);

// Reads the registry again, enters the wizard's first step and follows the
// steps it hands over to, logging each; returns the step reached.
wizard_func* ins_enter_first_step(wizard_collection& wizard);

// Fills the shell's hook through which the entry reaches the two calls above
// and makes the main installer window.
void ins_install_first_wizard_hook();
