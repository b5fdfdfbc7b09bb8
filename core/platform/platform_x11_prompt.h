#pragma once
// A small modal X11 window: lines of text, an optional one-line entry and a
// row of buttons, drawn with the server's core fonts (it needs nothing of the
// renderer, so it works when graphics failed). Main thread; it blocks the
// caller until the user closes it.
//
// Keys: Return (and keypad Enter) presses the default button, Escape the
// cancel button; typing edits the entry; a click on a button presses it;
// closing the window through the window manager counts as cancel.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct x11_prompt_request {
    std::string title;
    std::string text;                 // '\n' separates lines; long lines wrap
    std::vector<std::string> buttons; // at least one
    int default_button = 0;           // Return
    int cancel_button = 0;            // Escape and window close
    bool has_entry = false;
    std::string entry;                // initial entry text (UTF-8)
    // Asked when a button other than the cancel button is pressed while an
    // entry is shown: an empty answer accepts, any other text is shown as the
    // reason and the window stays open.
    std::function<std::string(const std::string& entry)> check_entry;
};

struct x11_prompt_result {
    int button = -1;
    std::string entry;
};

// std::nullopt when no X display can be reached.
std::optional<x11_prompt_result> run_x11_prompt(const x11_prompt_request& request);

// UTF-8 to UCS-2 (characters outside the basic plane and invalid bytes
// become '?'): what the core fonts can draw; and back.
std::u16string x11_prompt_ucs2(const std::string& utf8);
std::string x11_prompt_utf8(const std::u16string& ucs2);

// Splits the text at '\n' and wraps each line at `columns` characters,
// breaking after the last blank before the limit when there is one.
std::vector<std::u16string> x11_prompt_wrap(const std::string& text, std::size_t columns);

} // namespace platform
