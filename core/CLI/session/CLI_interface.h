#pragma once
// The command interface's life: start-up, the per-frame poll of its live
// objects and shut-down. It sits beside the shell, above the layers whose
// commands its start-up registers (the shell's "command" lines in core/ui, the
// graphics block pool's "mempool state"); the registry it fills sits low
// (core/CLI/CLI_base.h). Main thread only.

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

// True when "--testing", "--script" or "--ui_script" is on the command line.
bool CLI_allowed();
// Start-up; only when CLI_allowed() (else a fatal assertion): the argument
// handlers, the shell's "command" lines, the telnet server (port 49000 of the
// loopback addresses), the built-in commands with every
// static registration (the registry becomes live), the UI test commands, the
// test set-up commands and "mempool state", in this order. The run's outcome
// starts clean.
void CLI_init();
// One poll of every live object, in the set's order; only when CLI_allowed().
void CLI_per_frame();
// Deletes the telnet server with its connections, stops command timing,
// ends the script session, forgets the test state, empties the registry, the
// token handlers and the live-object set (the other objects are not
// deleted). The run's outcome stays readable.
void CLI_shutdown();
