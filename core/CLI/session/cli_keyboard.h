#pragma once
// The UI test commands that type: "type <string>", "press <key> [<int>]" and
// "mash keyboard [<int>]". Each builds its keystrokes when it is made and
// sends them through the shell's key handler (the focused widget first,
// then the key bindings), one step a frame: key-down, wait, key-up, wait,
// next; so each keystroke takes five frames.
// Main thread only, inside the command interface's poll.
#include "core/CLI/CLI_base.h"

#include <string>
#include <vector>

struct cli_keystroke {
    int character = 0;
    int key_code = 0;
    int modifiers = 0; // 1 Shift, 2 Alt, 4 Control
    bool operator==(const cli_keystroke&) const = default;
};

class cli_keyboard : public CLI_command {
public:
    void per_frame() override;
    bool is_done() override { return m_step == 5; }

    // The keystrokes, sent repeats() times in a row.
    const std::vector<cli_keystroke>& keystrokes() const { return m_keys; }
    long repeats() const { return m_repeats; }

protected:
    cli_keyboard(CLI_output_pipe* pipe, const std::vector<std::string>& tokens) : CLI_command(pipe, tokens, 1) {}
    // The keystroke of a character as a US keyboard types it (with its
    // Shift); false when no key types it.
    bool add_character(int character);

    std::vector<cli_keystroke> m_keys;
    // A count typed into "press" repeats the list instead of copying it, so
    // that a huge count costs no memory.
    long m_repeats = 1;

private:
    void send_key(const cli_keystroke& key, bool up);

    unsigned long long m_cursor = 0;
    int m_step = 0;
};

// "type <string>": the bytes of the text; a byte that no key types (above
// 126, and control characters but Backspace, Tab, Enter, Escape and the
// arrows) is skipped, with one error for the whole text.
class cli_type final : public cli_keyboard {
public:
    cli_type(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
};

// "press <key>" and "press <key> <int>": a special key (CLI_key_names) with
// its modifiers, that many times (once without a count; none for 0 or less).
class cli_special_key final : public cli_keyboard {
public:
    cli_special_key(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
};

// "mash keyboard" and "mash keyboard <int>": random printable characters
// (32 to 126), as many as the positive count, else from 4 to 50; the string
// is printed first.
class cli_mash_keyboard final : public cli_keyboard {
public:
    static constexpr int shortest = 4;
    static constexpr int longest = 50;
    cli_mash_keyboard(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
};
