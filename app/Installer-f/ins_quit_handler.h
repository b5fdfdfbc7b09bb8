#pragma once
// The quit command's handler: a close request of the main window (and the
// quit key) ask the program to quit. The installer's main window controller
// takes this over when the wizard exists, to leave the current step first.
// Main thread only.
#include "core/ui/cmnd_registry.h"

class ins_quit_handler : public cmnd_handler {
public:
    void command_begins(int id) override;
    void command_continues(int, float, float) override {}
    void command_ends(int) override {}
};

// Attaches the process's handler to the quit command.
void ins_install_quit_handler();
