/*
 * Turns text, key names or random characters into keystroke lists and replays them. Each
 * constructor fills m_keys, and "press" also sets m_repeats. per_frame then walks a cursor over
 * m_keys.size() × m_repeats keystrokes, reusing the list in order. For each keystroke it sends
 * key-down at step 0 and key-up at step 2 through the key binding table, and moves to the next at
 * step 4. Step 5 ends the command.
 */
#include "core/CLI/session/cli_keyboard.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_key_names.h"
#include "core/thread/UTL_thread.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/key_translation.h"
#include "core/ui/sklm_key_codes.h"
#include "core/utils/UTL_string.h"

#include <climits>
#include <cstdlib>
#include <random>

namespace {

// The third token as a count when the line has exactly three tokens and it
// is written as a plain integer.
bool count_of(const std::vector<std::string>& tokens, long& count)
{
    // Only a line of exactly three tokens, such as "press Enter 3", carries a count.
    if (tokens.size() != 3 || !str_is_integer(tokens[2]))
        return false;
    // strtol clamps a count too large for long to LONG_MAX.
    count = std::strtol(tokens[2].c_str(), nullptr, 10);
    return true;
}

} // namespace

bool cli_keyboard::add_character(int character)
{
    const key_for_character key = char_to_key_code(character);
    if (!key.found)
        return false;
    // The Shift that the character table needs becomes the keystroke's modifier.
    m_keys.push_back({character, key.key_code, key.shift ? int{sklm_ShiftFlag} : 0});
    return true;
}

void cli_keyboard::per_frame()
{
    // A count of 0 or less, or an empty key list, gives 0, so the command ends in its first frame
    // and the modulo below never divides by zero. Three keys repeated twice give 6 keystrokes.
    const unsigned long long total =
        m_repeats > 0 ? static_cast<unsigned long long>(m_keys.size()) * static_cast<unsigned long long>(m_repeats) : 0;
    if (m_step == 5)
        return;
    if (m_cursor >= total) {
        m_step = 5;
        return;
    }
    // The modulo reuses the list: cursor 4 with three keys sends key 1.
    const cli_keystroke& key = m_keys[m_cursor % m_keys.size()];
    switch (m_step) {
    case 0:
        send_key(key, false);
        m_step = 1;
        return;
    case 2:
        send_key(key, true);
        m_step = 3;
        return;
    case 4:
        ++m_cursor;
        // Goes straight to step 5 after the last keystroke, without a further frame.
        m_step = m_cursor >= total ? 5 : 0;
        return;
    default:
        // Steps 1 and 3 are the wait frames between down, up and the next keystroke.
        ++m_step;
        return;
    }
}

void cli_keyboard::send_key(const cli_keystroke& key, bool up)
{
    // The down or up flag is combined with the keystroke's own modifiers.
    key_binding_table_instance().handle_key(key.character, key.key_code,
                                            (up ? sklm_UpFlag : sklm_DownFlag) | key.modifiers);
}

cli_type::cli_type(CLI_output_pipe* pipe, const std::vector<std::string>& tokens) : cli_keyboard(pipe, tokens)
{
    const std::string text = tokens.size() >= 2 ? tokens[1] : "";
    bool skipped = false;
    // Reading bytes as unsigned char makes bytes above 127 arrive as 128 to 255 rather than
    // negative.
    for (unsigned char byte : text)
        if (!add_character(byte))
            skipped = true;
    if (skipped) {
        CLI_printf(pipe, "ERROR: Found one or more non-ASCII characters to type; these will be skipped!\n");
        CLI_printf(pipe, "The problematic string was:\n\t%s\n", text.c_str());
    }
}

cli_special_key::cli_special_key(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : cli_keyboard(pipe, tokens)
{
    // A valid count is kept even when it is 0 or negative, which sends nothing; without one the
    // key is sent once.
    if (!count_of(tokens, m_repeats))
        m_repeats = 1;
    const CLI_key_name* name = CLI_find_key_name(tokens.size() >= 2 ? tokens[1] : "");
    // An unknown key name leaves m_keys empty, so the command finishes without sending anything or
    // printing an error.
    if (!name)
        return;
    // The key's own modifiers stand; the Shift of the character table does not.
    const key_for_character key = char_to_key_code(name->character);
    if (key.found)
        m_keys.push_back({name->character, key.key_code, name->modifiers});
}

cli_mash_keyboard::cli_mash_keyboard(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : cli_keyboard(pipe, tokens)
{
    std::mt19937& engine = UTL_thread_random_engine();
    long length = 0;
    // With no count, or a count of 0 or less, the length is drawn from shortest to longest.
    if (!count_of(tokens, length) || length <= 0)
        length = std::uniform_int_distribution<int>(shortest, longest)(engine);
    // Clamped so that the length fits the int cast in the printf below.
    length = std::min<long>(length, INT_MAX);
    std::uniform_int_distribution<int> printable(32, 126);
    std::string typed;
    for (long i = 0; i < length; ++i) {
        const int character = printable(engine);
        // The result of add_character is ignored here; the character is still added to the printed
        // string.
        add_character(character);
        typed += static_cast<char>(character);
    }
    CLI_printf(pipe, "Randomly generated string of length %d: ", static_cast<int>(length));
    for (char c : typed)
        CLI_printf(pipe, "%c", c);
    CLI_printf(pipe, "\n");
}
