#pragma once
// The program's key vocabulary at the window: a Windows virtual key (with the
// typed character and the key's plain and shifted ASCII characters) becomes
// the key code and character that every key event carries, and a character
// becomes the key and Shift state that type it (to synthesise key events from
// text). Keys that no table names get spare codes, the same one for the whole
// run. A key-up carries the character of its key-down.
// Main thread only (the window's key events and the command interface).
#include <map>

struct key_translation {
    int key_code = 0;
    int character = 0;
    bool operator==(const key_translation&) const = default;
};

class win32_key_translator {
public:
    // `text`: up to two ASCII characters of the key (plain, then shifted),
    // null when it has none; key_down and key_up are the event's flags
    // (non-zero when set; both 0 for an auto-repeat).
    key_translation translate(int virtual_key, int character, const char* text, int key_down, int key_up);

private:
    std::map<int, int> m_spare_codes; // virtual key -> spare code, for the run
    int m_next_spare = 0;            // index into the spare-code pool
    key_translation m_last;          // the last key-down
};

// The process's translator (the window procedure's).
key_translation win32_translate_key(int virtual_key, int character, const char* text, int key_down, int key_up);

// Makes the process's translator the one of the graphics layer's windows
// (start-up, before the first window opens).
void win32_install_key_translator();

// The key and Shift state that type the character on a US keyboard; false,
// with key 0 and shift 0, for a character that no key types.
struct key_for_character {
    bool found = false;
    int key_code = 0;
    int shift = 0;
    bool operator==(const key_for_character&) const = default;
};
key_for_character char_to_key_code(int character);
