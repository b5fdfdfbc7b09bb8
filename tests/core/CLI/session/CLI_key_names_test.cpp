// The special keys of "press": their names in byte order, and the key each
// one sends once its character goes through the shell's character table.
#include "core/CLI/session/CLI_key_names.h"

#include "core/ui/key_translation.h"
#include "core/ui/sklm_key_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

TEST(CLIKeyNames, ThirteenNamesInByteOrderEachTypedByOneKey)
{
    const std::vector<CLI_key_name>& names = CLI_key_names();
    // Name, character, modifiers, the key code its character maps to.
    const std::vector<std::tuple<std::string, int, int, int>> expected = {
        {"backspace", 8, 0, SKLM_VK_BACK},
        {"copy", 'C', 4, SKLM_VK_A + ('C' - 'A')},
        {"cut", 'X', 4, SKLM_VK_A + ('X' - 'A')},
        {"down", 31, 0, SKLM_VK_DOWN},
        {"enter", 13, 0, SKLM_VK_RETURN},
        {"escape", 27, 0, SKLM_VK_ESCAPE},
        {"left", 28, 0, SKLM_VK_LEFT},
        {"paste", 'V', 4, SKLM_VK_A + ('V' - 'A')},
        {"return", 13, 0, SKLM_VK_RETURN},
        {"right", 29, 0, SKLM_VK_RIGHT},
        {"select_all", 'A', 4, SKLM_VK_A + 0},
        {"tab", 9, 0, SKLM_VK_TAB},
        {"up", 30, 0, SKLM_VK_UP},
    };
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const key_for_character key = char_to_key_code(names[i].character);
        EXPECT_TRUE(key.found) << names[i].name;
        EXPECT_EQ(std::tie(names[i].name, names[i].character, names[i].modifiers, key.key_code), expected[i]) << i;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const CLI_key_name& a, const CLI_key_name& b) { return a.name < b.name; }));
    EXPECT_EQ(CLI_find_key_name("Select_ALL"), &names[10]) << "found ignoring case";
    EXPECT_EQ(CLI_find_key_name("home"), nullptr);
}

} // namespace
