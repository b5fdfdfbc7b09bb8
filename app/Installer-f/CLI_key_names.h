#pragma once
// Names of the special keys that the keyboard test commands press, with the
// key code and modifier bits (1 Shift, 2 Alt, 4 Control) each one sends.
// Any thread (read only).
#include <string>
#include <vector>

struct CLI_key_name {
    std::string name;
    int key_code;
    int modifiers;
};

// The thirteen names in ascending byte order.
const std::vector<CLI_key_name>& CLI_key_names();
