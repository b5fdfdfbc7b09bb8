// Program entry of the Skyloom installer.
#include "app/Installer-f/app_command_line.h"
#include "core/ui/win_main.h"

int main(int argc, char** argv)
{
    std::string command_line = app_command_line_text(argc, argv);
    return win_main(command_line.c_str());
}
