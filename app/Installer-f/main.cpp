// Program entry of the Skyloom installer.
#include "app/Installer-f/app_command_line.h"
#include "app/Installer-f/app_hooks.h"
#include "app/Installer-f/ins_quit_handler.h"
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/gfx_init.h"
#include "core/ui/app_cursor.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/win_main.h"

int main(int argc, char** argv)
{
    // The platform layer's cursors, the shell's alerts and the graphics
    // backend are connected before start-up.
    app_install_hooks();
    gfx_install_backend(&gfx_vk_init_backend);
    app_install_platform_cursor_services(app_ui_service_hooks());
    app_install_alert_handler();
    ins_install_quit_handler();
    std::string command_line = app_command_line_text(argc, argv);
    return win_main(command_line.c_str());
}
