#include "app/Installer-f/app_hooks.h"

#include "app/Installer-f/ins_common/ins_sync_dialogs.h"
#include "app/Installer-f/ins_common/ui_screen_loading.h"
#include "app/Installer-f/ins_first_wizard.h"
#include "app/Installer-f/ins_run_step_services.h"

#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/ui/shell/app_shell_hooks.h"

void app_install_hooks()
{
    app_install_subsystem_hooks();
    // The program draws through the Vulkan backend.
    gfx_vk_install_hooks();
    // The entry opens the installer's first wizard in its main window.
    ins_install_first_wizard_hook();
    // Start-up shows its progress on the loading screen.
    ui_screen_loading_install_hooks();
    // The install engine asks about a file the user changed through the file-modified dialog.
    ins_install_modified_file_question();
    // The wizards build their pick-install and run-install steps through the step services.
    ins_install_run_step_services();
}
