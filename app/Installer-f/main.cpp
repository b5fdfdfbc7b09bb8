// Program entry of the Skyloom installer.
#include "app/Installer-f/app_command_line.h"
#include "app/Installer-f/ins_quit_handler.h"
#include "core/ui/app_cursor.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/win_main.h"

int main(int argc, char** argv)
{
    // The platform layer's cursors and the shell's alerts are connected before start-up.
    app_install_platform_cursor_services(app_ui_service_hooks());
    app_install_alert_handler();
    ins_install_quit_handler();
    std::string command_line = app_command_line_text(argc, argv);
    return win_main(command_line.c_str());
}
