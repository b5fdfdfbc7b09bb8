#pragma once
// The special keys that "press <name>" sends: each name with the character
// that stands for the key (13 Enter, 28 to 31 the arrows, a letter for a
// Control shortcut) and the modifier bits (1 Shift, 2 Alt, 4 Control). The
// key code comes from the character through char_to_key_code, so the keys
// are named in one table and coded in the shell's.
// Any thread (read only).
#include <string>
#include <vector>

struct CLI_key_name {
    std::string name;
    int character;
    int modifiers;
};

// The thirteen names in ascending byte order.
const std::vector<CLI_key_name>& CLI_key_names();
// The key of that name, ignoring case; null when none.
const CLI_key_name* CLI_find_key_name(const std::string& name);
