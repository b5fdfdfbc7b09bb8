#pragma once
// The keyboard of an X connection: its keycode-to-keysym map, the keysym of a
// key under a modifier state, characters of keysyms, and the Windows virtual
// key of a keysym, which the program's key codes are built on.
//
// A map belongs to the thread that uses its connection's events (the main
// thread for the window layer, the prompt's thread for the prompt); the pure
// functions may be called from any thread.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

// Keysyms this layer names (X11 keysym values).
namespace keysym {
constexpr std::uint32_t backspace = 0xff08, tab = 0xff09, clear = 0xff0b, return_key = 0xff0d, escape = 0xff1b,
                        kp_enter = 0xff8d, num_lock = 0xff7f, shift_l = 0xffe1, control_l = 0xffe3, alt_l = 0xffe9;
}

class x11_keyboard_map {
public:
    x11_keyboard_map() = default;
    // Reads the map and the Num Lock modifier of the connection.
    explicit x11_keyboard_map(xcb_connection_t* connection);
    // Reads them again (after a MappingNotify).
    void reload(xcb_connection_t* connection);

    bool empty() const { return m_keysyms.empty(); }

    // The keysym in one column of the key's first group (0 plain, 1 shifted);
    // 0 when the key has none there.
    std::uint32_t column(xcb_keycode_t code, int column) const;
    // The keysym the key gives under the modifier state, by the core protocol's
    // rules: Shift picks the second column, Lock upper-cases letters, Num Lock
    // turns keypad keys into their digits and operators.
    std::uint32_t keysym(xcb_keycode_t code, std::uint16_t state) const;
    // The first keycode whose plain or shifted column holds the keysym, and
    // whether it is the shifted one; code 0 when no key has it.
    struct position {
        xcb_keycode_t code = 0;
        bool shifted = false;
    };
    position find(std::uint32_t keysym) const;

    // The modifier bit that Num Lock sets on this server (0 when none).
    std::uint16_t num_lock_mask() const { return m_num_lock_mask; }

private:
    xcb_keycode_t m_min_keycode = 8;
    std::uint8_t m_per_keycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
    std::uint16_t m_num_lock_mask = 0;
};

// The Unicode character of a keysym, 0 when it types none: Latin-1 keysyms are
// their characters, 0x01000000 + c is c, the keypad's digits and operators
// their characters, and BackSpace, Tab, Return, keypad Enter and Escape the
// control characters 8, 9, 13, 13 and 27.
char32_t x11_keysym_to_unicode(std::uint32_t keysym);

// The Windows virtual key of a keysym (VK_RETURN 13, 'A' 65, VK_F1 112, ...),
// 0 when it has none. Letters and digits are their upper-case characters; the
// keypad's keysyms give the numpad keys with Num Lock on and the navigation
// keys with it off, as keysym() already picked them.
std::uint32_t x11_keysym_to_virtual_key(std::uint32_t keysym);

// One key event in the Windows vocabulary.
struct x11_key_translation {
    std::uint32_t virtual_key = 0;
    char32_t typed = 0;   // the character under the real state (Ctrl+A gives 1)
    char32_t plain = 0;   // without Shift and Ctrl
    char32_t shifted = 0; // with Shift, without Ctrl
    bool shift = false, control = false, alt = false;
};
x11_key_translation x11_translate_key(const x11_keyboard_map& map, xcb_keycode_t code, std::uint16_t state);

} // namespace platform
