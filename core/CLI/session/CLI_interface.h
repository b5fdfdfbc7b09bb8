#pragma once
// The command interface's life: start-up, the per-frame poll of its live
// objects and shut-down. It sits beside the shell, above the layers whose
// commands its start-up registers (the shell's "command" lines in core/ui, the
// graphics block pool's "mempool state"); the registry it fills sits low
// (core/CLI/CLI_base.h). Main thread only.
#include "core/platform/UTL_hook.h"

// Everything polled once per frame (sessions, the telnet server and its
// connections). Constructing one adds it to the live-object set; destroying
// it removes it, also from within a poll: an object may delete itself or any
// other object in its per_frame.
class CLI_object {
public:
    CLI_object();
    virtual ~CLI_object();
    CLI_object(const CLI_object&) = delete;
    CLI_object& operator=(const CLI_object&) = delete;

    virtual void per_frame() = 0;
};

// The commands of the application above the command interface that its
// start-up registers, in this place of the registry's order: the UI test
// commands, then the test-setup commands. Installed by the application.
extern UTL_hook<void()> CLI_register_ui_test_commands;
extern UTL_hook<void()> CLI_register_test_setup_commands;

// True when "--testing", "--script" or "--ui_script" is on the command line.
bool CLI_allowed();
// Start-up; only when CLI_allowed() (else a fatal assertion): the argument
// handlers, the shell's "command" lines, the built-in commands with every
// static registration (the registry becomes live), the application's test
// commands and "mempool state", in this order.
void CLI_init();
// One poll of every live object, in the set's order; only when CLI_allowed().
void CLI_per_frame();
// Stops command timing, empties the registry, the token handlers and the
// live-object set (the objects are not deleted).
void CLI_shutdown();
