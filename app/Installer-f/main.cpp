// Program entry of the Skyloom installer.
#include "app/Installer-f/app_command_line.h"
#include "app/Installer-f/app_hooks.h"
#include "core/ui/shell/win_main.h"

int main(int argc, char** argv)
{
    // Every layer's hooks are filled before anything of start-up runs.
    app_install_hooks();
    std::string command_line = app_command_line_text(argc, argv);
    return win_main(command_line.c_str());
}
