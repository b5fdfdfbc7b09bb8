/*
 * Checks the table CLI_key_names() returns: thirteen entries, each with the expected name, key
 * code and modifier value at its index, and the whole table sorted by name.
 */
#include "app/Installer-f/CLI_key_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

TEST(CLIKeyNames, ThirteenNamesInByteOrder)
{
    const std::vector<CLI_key_name>& names = CLI_key_names();
    // Rows are in byte order of name, so the index pairs each entry with its row; "enter" and
    // "return" share code 13.
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"backspace", 8, 0}, {"copy", 67, 4},   {"cut", 88, 4},   {"down", 31, 0},   {"enter", 13, 0},
        {"escape", 27, 0},   {"left", 28, 0},   {"paste", 86, 4}, {"return", 13, 0}, {"right", 29, 0},
        {"select_all", 65, 4}, {"tab", 9, 0},   {"up", 30, 0},
    };
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::tie(names[i].name, names[i].key_code, names[i].modifiers), expected[i]) << i;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const CLI_key_name& a, const CLI_key_name& b) { return a.name < b.name; }));
}

} // namespace
