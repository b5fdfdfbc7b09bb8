/*
 * Tests the Windows key translator, which turns a virtual key, a typed character and the key's
 * text into the program's key code and character. It also covers the pool of spare codes for keys
 * without a code of their own, and the reverse map from a character to the key and Shift state
 * that type it. The translator keeps state between calls: the character of each key-down for its
 * key-up, and the spare codes it has handed out. For that reason every test builds its own
 * translator.
 */
#include "core/ui/key_translation.h"

#include "core/ui/sklm_key_codes.h"

#include <gtest/gtest.h>

namespace {

// Windows virtual keys of keys without a virtual key of their own in the
// program (the punctuation keys).
constexpr int vk_oem_minus = 189, vk_oem_plus = 187, vk_oem_2 = 191, vk_oem_102 = 226, vk_browser_back = 166;

TEST(KeyTranslation, KeysOfTheKeyboardBecomeTheProgramsCodesAndCharacters)
{
    struct {
        const char* what;
        int virtual_key;
        int character;
        const char* text;
        key_translation expected;
    } keys[] = {
        {"Left", SKLM_VK_LEFT, 0, nullptr, {37, 28}},
        {"Up", SKLM_VK_UP, 0, nullptr, {38, 30}},
        {"Right", SKLM_VK_RIGHT, 0, nullptr, {39, 29}},
        {"Down", SKLM_VK_DOWN, 0, nullptr, {40, 31}},
        {"Return", SKLM_VK_RETURN, 13, "\r", {13, 13}},
        {"KP_Enter (the same virtual key)", SKLM_VK_RETURN, 13, nullptr, {13, 13}},
        {"BackSpace", SKLM_VK_BACK, 0, nullptr, {8, 8}},
        {"Tab", SKLM_VK_TAB, 9, nullptr, {9, 9}},
        {"Escape", SKLM_VK_ESCAPE, 27, nullptr, {27, 27}},
        {"Delete", SKLM_VK_DELETE, 127, nullptr, {46, 127}},
        {"minus", vk_oem_minus, '-', "-_", {SKLM_VK_MINUS, '-'}},
        {"equals with Shift", vk_oem_plus, '+', "=+", {SKLM_VK_EQUAL, '+'}},
        {"slash", vk_oem_2, '/', "/?", {SKLM_VK_SLASH, '/'}},
        {"letter", 'A', 'a', "aA", {65, 'a'}},
        {"Ctrl+A", 'A', 1, "aA", {65, 1}},
        {"digit", '7', '7', "7&", {55, '7'}},
        {"keypad 5 whatever was typed", SKLM_VK_NUMPAD0 + 5, 0, nullptr, {101, '5'}},
        {"keypad decimal", SKLM_VK_DECIMAL, ',', nullptr, {110, '.'}},
        {"F4", SKLM_VK_F4, 0, nullptr, {115, 0}},
        {"no key at all", 0, 0, nullptr, {0, 0}},
    };
    // One translator serves the whole table, so each key's key-up is checked right after its
    // key-down.
    win32_key_translator translator;
    for (const auto& k : keys) {
        // The keypad keys give their own character whatever was typed: keypad 5 gives '5', and the
        // decimal key gives '.' even when ',' was typed.
        EXPECT_EQ(translator.translate(k.virtual_key, k.character, k.text, 8, 0), k.expected) << k.what;
        // The key-up passes character 0 and the arguments (0, 16), yet it must return the
        // character remembered from its key-down.
        EXPECT_EQ(translator.translate(k.virtual_key, 0, k.text, 0, 16).character, k.expected.character)
            << k.what << ": the key-up carries the key-down's character";
    }
}

TEST(KeyTranslation, UnknownKeysGetSpareCodesForTheWholeRun)
{
    win32_key_translator translator;
    // Spare codes go out in order of first use and stay with their key, on key-up too.
    EXPECT_EQ(translator.translate(vk_oem_102, 0, nullptr, 8, 0).key_code, 1);
    EXPECT_EQ(translator.translate(vk_browser_back, 0, nullptr, 8, 0).key_code, 2);
    EXPECT_EQ(translator.translate(vk_oem_102, 0, nullptr, 0, 16).key_code, 1);
    EXPECT_EQ(translator.translate(vk_browser_back, 0, nullptr, 8, 0).key_code, 2);

    // The pool: 79 codes below 176, then no code at all.
    int last = 0;
    // Codes 1 and 2 plus these 77 keys use all 79 codes of the pool, and the last one handed out
    // is 175.
    for (int vk = 300; vk < 377; ++vk)
        last = translator.translate(vk, 0, nullptr, 8, 0).key_code;
    EXPECT_EQ(last, 175);
    // Once the pool is empty a new key gets 0, while a key that already has a code keeps it.
    EXPECT_EQ(translator.translate(999, 0, nullptr, 8, 0).key_code, 0);
    EXPECT_EQ(translator.translate(vk_oem_102, 0, nullptr, 8, 0).key_code, 1);
}

TEST(KeyTranslation, AKeyUpOfAnotherKeyKeepsItsOwnCharacter)
{
    win32_key_translator translator;
    translator.translate('A', 'a', "aA", 8, 0);
    // The key-up of 'B' takes its character from its own text, not from the remembered 'A'.
    EXPECT_EQ(translator.translate('B', 'b', "bB", 0, 16), (key_translation{66, 'b'}));
    // A repeat of 'A' with both flags 0 reports the remembered 'a' and ignores the typed 'x'.
    EXPECT_EQ(translator.translate('A', 'x', "aA", 0, 0), (key_translation{65, 'a'})) << "an auto-repeat";
}

TEST(KeyTranslation, CharactersMapToTheKeysThatTypeThem)
{
    struct {
        int character;
        key_for_character expected;
    } table[] = {
        {'}', {true, SKLM_VK_RBRACE, 1}}, {'{', {true, SKLM_VK_LBRACE, 1}}, {']', {true, SKLM_VK_RBRACE, 0}},
        {'a', {true, 65, 0}},             {'A', {true, 65, 1}},             {')', {true, 48, 1}},
        {'5', {true, 53, 0}},             {'~', {true, SKLM_VK_BACKQUOTE, 1}}, {13, {true, SKLM_VK_RETURN, 0}},
        {28, {true, SKLM_VK_LEFT, 0}},    {31, {true, SKLM_VK_DOWN, 0}},    {' ', {true, SKLM_VK_SPACE, 0}},
        {0xe9, {}},                       {127, {}},                        {0, {}},
    };
    // Each expected value is whether a key was found, the key code, and 1 when Shift is needed:
    // ')' is Shift+'0' (48). The characters 0xe9, 127 and 0 give the empty value.
    for (const auto& row : table)
        EXPECT_EQ(char_to_key_code(row.character), row.expected) << row.character;
}

} // namespace
