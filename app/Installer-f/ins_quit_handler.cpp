/*
 * Turns the quit command into a program quit request, through one static handler set on the
 * command registry.
 */
#include "app/Installer-f/ins_quit_handler.h"

#include "core/ui/app_ui_state.h"

void ins_quit_handler::command_begins(int id)
{
    if (id == cmnd_quit)
        app_request_quit();
}

void ins_install_quit_handler()
{
    static ins_quit_handler handler;
    cmnd_registry_instance().set_command_handler(cmnd_quit, &handler);
}
