#include "app/Installer-f/app_hooks.h"

#include "core/GUI/gui_hooks.h"
#include "core/OGL/OGL_hooks.h"
#include "core/ui/app_ui_hooks.h"
#include "core/ui/shell/app_shell_hooks.h"

void app_install_hooks()
{
    app_ui_install_hooks();
    gui_install_hooks();
    OGL_install_hooks();
    app_shell_install_hooks();
}
