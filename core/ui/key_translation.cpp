/*
 * Turns the platform's key reports into the program's key codes and characters. translate tries,
 * in order, a named virtual key as its own code, a character of the reported text looked up in
 * text_keys, and for an unknown virtual key a spare code kept for the run; it then forces the
 * characters of special keys and gives key-ups and repeats their key-down's character. One
 * translator, built on first use, serves every window through the graphics layer's hook, so the
 * spare codes and last key-down are shared. char_to_key_code goes the other way, from a character
 * to a key code and Shift.
 */
#include "core/ui/key_translation.h"

#include "core/gfx/gfx_window.h"
#include "core/ui/sklm_key_codes.h"

#include <iterator>

namespace {

// The virtual keys that are key codes of their own: the editing and
// navigation keys, the numeric keypad and the function keys.
bool is_named_virtual_key(int vk)
{
    return vk == SKLM_VK_BACK || vk == SKLM_VK_TAB || vk == SKLM_VK_CLEAR || vk == SKLM_VK_RETURN ||
           vk == SKLM_VK_ESCAPE || (vk >= SKLM_VK_SPACE && vk <= SKLM_VK_HELP) ||
           (vk >= SKLM_VK_NUMPAD0 && vk <= SKLM_VK_F24);
}

// Characters of keys without a virtual key of their own, in lookup order.
struct text_key {
    char character;
    int key_code;
};
// The first entry with the character wins; letters map to the codes of upper-case ASCII ('a' to
// 65) and digits to their own ASCII codes ('0' to 48), and an upper-case letter has no entry.
constexpr text_key text_keys[] = {
    {'.', SKLM_VK_PERIOD}, {' ', SKLM_VK_SPACE},       {'a', 65},           {'b', 66},          {'c', 67},
    {'d', 68},             {'e', 69},                  {'f', 70},           {'g', 71},          {'h', 72},
    {'i', 73},             {'j', 74},                  {'k', 75},           {'l', 76},          {'m', 77},
    {'n', 78},             {'o', 79},                  {'p', 80},           {'q', 81},          {'r', 82},
    {'s', 83},             {'t', 84},                  {'u', 85},           {'v', 86},          {'w', 87},
    {'x', 88},             {'y', 89},                  {'z', 90},           {'=', SKLM_VK_EQUAL}, {'-', SKLM_VK_MINUS},
    {']', SKLM_VK_RBRACE}, {'[', SKLM_VK_LBRACE},      {'\'', SKLM_VK_QUOTE}, {';', SKLM_VK_SEMICOLON},
    {'\\', SKLM_VK_BACKSLASH}, {',', SKLM_VK_COMMA},   {'/', SKLM_VK_SLASH}, {'.', SKLM_VK_PERIOD},
    {'`', SKLM_VK_BACKQUOTE}, {'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54},
    {'7', 55}, {'8', 56}, {'9', 57},
};
// The counts pin the tables, so an entry added or removed must change the assertion too.
static_assert(std::size(text_keys) == 49);

// Codes below 176 that name no key, handed out in this order to keys that no
// table knows.
constexpr int spare_pool_size = 79;
constexpr int spare_code(int index)
{
    // The runs are walked in order, taking each run's length off the index: index 7 passes the
    // seven codes of 1..7 and lands on 10; the lengths add up to 79.
    constexpr int runs[][2] = {{1, 7}, {10, 11}, {14, 26}, {28, 31}, {58, 64}, {91, 95}, {108, 108}, {136, 175}};
    for (const auto& run : runs) {
        int length = run[1] - run[0] + 1;
        if (index < length)
            return run[0] + index;
        index -= length;
    }
    // An index past the pool gives 0, no key code.
    return 0;
}
static_assert(spare_code(0) == 1 && spare_code(7) == 10 && spare_code(spare_pool_size - 1) == 175 &&
              spare_code(spare_pool_size) == 0);

// The character a special key carries whatever the keyboard reported.
int special_character(int vk, int character)
{
    switch (vk) {
    case SKLM_VK_BACK: return 8;
    case SKLM_VK_TAB: return 9;
    case SKLM_VK_RETURN: return 13;
    case SKLM_VK_ESCAPE: return 27;
    case SKLM_VK_LEFT: return 28;
    case SKLM_VK_UP: return 30;
    case SKLM_VK_RIGHT: return 29;
    case SKLM_VK_DOWN: return 31;
    case SKLM_VK_DECIMAL: return '.';
    default: break;
    }
    // Keypad digits carry their digit: SKLM_VK_NUMPAD0 + 3 gives '3'.
    if (vk >= SKLM_VK_NUMPAD0 && vk <= SKLM_VK_NUMPAD9)
        return '0' + (vk - SKLM_VK_NUMPAD0);
    return character;
}

struct character_key {
    int character;
    int key_code;
    int shift;
};
// Lookup is linear and takes the first match; shift 1 means the character needs Shift, so '!' is
// key 49 with Shift and '+' is SKLM_VK_EQUAL with Shift.
constexpr character_key character_keys[] = {
    {13, SKLM_VK_RETURN, 0}, {27, SKLM_VK_ESCAPE, 0}, {9, SKLM_VK_TAB, 0}, {8, SKLM_VK_BACK, 0},
    {28, SKLM_VK_LEFT, 0}, {29, SKLM_VK_RIGHT, 0}, {30, SKLM_VK_UP, 0}, {31, SKLM_VK_DOWN, 0},
    {' ', SKLM_VK_SPACE, 0},
    {'0', 48, 0}, {'1', 49, 0}, {'2', 50, 0}, {'3', 51, 0}, {'4', 52, 0}, {'5', 53, 0}, {'6', 54, 0}, {'7', 55, 0},
    {'8', 56, 0}, {'9', 57, 0},
    {')', 48, 1}, {'!', 49, 1}, {'@', 50, 1}, {'#', 51, 1}, {'$', 52, 1}, {'%', 53, 1}, {'^', 54, 1}, {'&', 55, 1},
    {'*', 56, 1}, {'(', 57, 1},
    {'a', 65, 0}, {'b', 66, 0}, {'c', 67, 0}, {'d', 68, 0}, {'e', 69, 0}, {'f', 70, 0}, {'g', 71, 0}, {'h', 72, 0},
    {'i', 73, 0}, {'j', 74, 0}, {'k', 75, 0}, {'l', 76, 0}, {'m', 77, 0}, {'n', 78, 0}, {'o', 79, 0}, {'p', 80, 0},
    {'q', 81, 0}, {'r', 82, 0}, {'s', 83, 0}, {'t', 84, 0}, {'u', 85, 0}, {'v', 86, 0}, {'w', 87, 0}, {'x', 88, 0},
    {'y', 89, 0}, {'z', 90, 0},
    {'A', 65, 1}, {'B', 66, 1}, {'C', 67, 1}, {'D', 68, 1}, {'E', 69, 1}, {'F', 70, 1}, {'G', 71, 1}, {'H', 72, 1},
    {'I', 73, 1}, {'J', 74, 1}, {'K', 75, 1}, {'L', 76, 1}, {'M', 77, 1}, {'N', 78, 1}, {'O', 79, 1}, {'P', 80, 1},
    {'Q', 81, 1}, {'R', 82, 1}, {'S', 83, 1}, {'T', 84, 1}, {'U', 85, 1}, {'V', 86, 1}, {'W', 87, 1}, {'X', 88, 1},
    {'Y', 89, 1}, {'Z', 90, 1},
    {'=', SKLM_VK_EQUAL, 0}, {'-', SKLM_VK_MINUS, 0}, {'+', SKLM_VK_EQUAL, 1}, {'_', SKLM_VK_MINUS, 1},
    {']', SKLM_VK_RBRACE, 0}, {'[', SKLM_VK_LBRACE, 0}, {'}', SKLM_VK_RBRACE, 1}, {'{', SKLM_VK_LBRACE, 1},
    {'\'', SKLM_VK_QUOTE, 0}, {';', SKLM_VK_SEMICOLON, 0}, {'\\', SKLM_VK_BACKSLASH, 0},
    {'"', SKLM_VK_QUOTE, 1}, {':', SKLM_VK_SEMICOLON, 1}, {'|', SKLM_VK_BACKSLASH, 1},
    {',', SKLM_VK_COMMA, 0}, {'.', SKLM_VK_PERIOD, 0}, {'/', SKLM_VK_SLASH, 0}, {'`', SKLM_VK_BACKQUOTE, 0},
    {'<', SKLM_VK_COMMA, 1}, {'>', SKLM_VK_PERIOD, 1}, {'?', SKLM_VK_SLASH, 1}, {'~', SKLM_VK_BACKQUOTE, 1},
};
static_assert(std::size(character_keys) == 103);

} // namespace

key_translation win32_key_translator::translate(int virtual_key, int character, const char* text, int key_down,
                                                int key_up)
{
    key_translation out{0, character};
    if (is_named_virtual_key(virtual_key))
        out.key_code = virtual_key;
    // Only while no code is found: each character of the text is tried in turn until one is in
    // text_keys; a null or empty text adds nothing.
    for (const char* c = text; out.key_code == 0 && c && *c; ++c)
        for (const text_key& entry : text_keys)
            if (entry.character == *c) {
                out.key_code = entry.key_code;
                break;
            }
    // A key that no table knows gets a spare code of its own for the run.
    // Virtual key 0 (the system names no key) is no key.
    if (out.key_code == 0 && virtual_key != 0) {
        // The same virtual key keeps the code it was given first; once all 79 spare codes are
        // handed out, a new unknown key stays at 0.
        auto it = m_spare_codes.find(virtual_key);
        if (it != m_spare_codes.end()) {
            out.key_code = it->second;
        } else if (m_next_spare < spare_pool_size) {
            out.key_code = spare_code(m_next_spare++);
            m_spare_codes.emplace(virtual_key, out.key_code);
        }
    }
    // Applied after the code is chosen, so it overrides the reported character for these keys.
    out.character = special_character(virtual_key, out.character);
    // Only a key-down is remembered; any other event of the same key code takes the stored
    // character.
    if (key_down)
        m_last = out;
    else if (out.key_code == m_last.key_code)
        out.character = m_last.character; // a key-up or repeat carries its key-down's character
    return out;
}

key_translation win32_translate_key(int virtual_key, int character, const char* text, int key_down, int key_up)
{
    // Built on first call and shared by every caller, so its spare codes last for the whole run.
    static win32_key_translator translator;
    return translator.translate(virtual_key, character, text, key_down, key_up);
}

void win32_install_key_translator()
{
    gfx_window_key_translator.install([](int virtual_key, int character, const char* text, int pressed, int released) {
        key_translation key = win32_translate_key(virtual_key, character, text, pressed, released);
        // The hook always returns a value, so every key event is passed on translated.
        return std::optional<gfx_translated_key>(gfx_translated_key{key.key_code, key.character});
    });
}

key_for_character char_to_key_code(int character)
{
    for (const character_key& entry : character_keys)
        if (entry.character == character)
            return {true, entry.key_code, entry.shift};
    // A character in no entry gives the default-built result.
    return {};
}
