/*
 * A fixed table maps key names to a character code and a modifier value, built and sorted by name
 * once on first use. A lookup walks that table in name order and returns the first entry whose
 * name str_iequal accepts. The returned pointers point into a static vector and stay valid for the
 * rest of the program.
 */
#include "core/CLI/session/CLI_key_names.h"

#include "core/utils/UTL_string.h"

#include <algorithm>

namespace {

// The modifier value given to the shortcut entries; the other entries pass 0.
constexpr int control = 4;

std::vector<CLI_key_name> sorted_key_names()
{
    // Characters 28 to 31 are the arrow keys' characters; the shortcuts are
    // the letters with Control.
    std::vector<CLI_key_name> names = {
        {"enter", 13, 0},         {"return", 13, 0},     {"escape", 27, 0},      {"tab", 9, 0},
        {"backspace", 8, 0},      {"left", 28, 0},       {"right", 29, 0},       {"up", 30, 0},
        {"down", 31, 0},          {"copy", 'C', control}, {"cut", 'X', control}, {"paste", 'V', control},
        {"select_all", 'A', control},
    };
    // Sorts by name; "enter" and "return" both carry 13.
    std::sort(names.begin(), names.end(),
              [](const CLI_key_name& a, const CLI_key_name& b) { return a.name < b.name; });
    return names;
}

} // namespace

const std::vector<CLI_key_name>& CLI_key_names()
{
    // A function-local static is built once, on the first call.
    static const std::vector<CLI_key_name> names = sorted_key_names();
    return names;
}

const CLI_key_name* CLI_find_key_name(const std::string& name)
{
    // This is a linear scan, so the sorting orders the table but does not speed up the search.
    for (const CLI_key_name& key : CLI_key_names())
        if (str_iequal(key.name, name))
            return &key;
    return nullptr;
}
