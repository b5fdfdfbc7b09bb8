#pragma once
// Developer commands: labelled actions for a developer menu, declared as
// globals next to their component. They are the menu form of the program's
// commands and sit with the command registry (core/CLI/CLI_base.h), which
// holds the typed form; no menu shows them in this program. Registration runs
// while globals are constructed; the list is read by start-up on the main
// thread. An action runs on whichever thread calls it.
#include <cstdint>
#include <functional>

struct UTL_dev_command {
    // Takes the action over (the caller's callable is left empty), numbers the
    // command and pushes it at the head of the list.
    UTL_dev_command(const char* label, std::function<void()>&& action);
    UTL_dev_command(const UTL_dev_command&) = delete;
    UTL_dev_command& operator=(const UTL_dev_command&) = delete;

    UTL_dev_command* next;
    std::function<void()> action;
    const char* label;
    std::int32_t id;
};

// Head of the list, newest first; ids start at 1 and follow registration.
extern UTL_dev_command* UTL_dev_commands;
extern std::int32_t UTL_dev_command_next_id;

// Start-up finishes the list once: ready, then sorted. Sorting keeps the
// registration order and every id.
void UTL_dev_commands_set_ready();
void UTL_dev_commands_sort();
bool UTL_dev_commands_ready();
bool UTL_dev_commands_sorted();
