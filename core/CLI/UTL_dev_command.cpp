/*
 * Keeps a global singly linked list of developer commands, built by each constructor pushing
 * itself at the head, plus two start-up flags. Setting the sorted flag leaves the list itself
 * unchanged.
 */
#include "core/CLI/UTL_dev_command.h"

UTL_dev_command* UTL_dev_commands = nullptr;
std::int32_t UTL_dev_command_next_id = 1;

namespace {
bool commands_ready = false;
bool commands_sorted = false;
} // namespace

UTL_dev_command::UTL_dev_command(const char* text, std::function<void()>&& callable)
    : next(UTL_dev_commands), action(std::move(callable)), label(text), id(UTL_dev_command_next_id++)
{
    // Moving from the callable is not guaranteed to empty it, so it is cleared explicitly.
    callable = nullptr;
    UTL_dev_commands = this;
}

void UTL_dev_commands_set_ready() { commands_ready = true; }

void UTL_dev_commands_sort() { commands_sorted = true; }

bool UTL_dev_commands_ready() { return commands_ready; }

bool UTL_dev_commands_sorted() { return commands_sorted; }
