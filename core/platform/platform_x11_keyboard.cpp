#include "core/platform/platform_x11_keyboard.h"

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

template <class T> using x_reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> x_reply<T> own(T* reply) { return x_reply<T>(reply, &std::free); }

constexpr std::uint32_t kp_first = 0xff80, kp_last = 0xffbd; // the keypad's keysyms

bool is_lower_latin1(std::uint32_t sym) { return (sym >= 'a' && sym <= 'z') || (sym >= 0xe0 && sym <= 0xfe && sym != 0xf7); }
bool is_upper_latin1(std::uint32_t sym) { return (sym >= 'A' && sym <= 'Z') || (sym >= 0xc0 && sym <= 0xde && sym != 0xd7); }
std::uint32_t upper(std::uint32_t sym) { return is_lower_latin1(sym) ? sym - 0x20 : sym; }
std::uint32_t lower(std::uint32_t sym) { return is_upper_latin1(sym) ? sym + 0x20 : sym; }

struct keysym_to_key {
    std::uint32_t keysym;
    std::uint32_t virtual_key;
};

// Keysyms outside the letters, digits, keypad digits and function keys.
constexpr keysym_to_key named_keys[] = {
    {0xff08, 8},   // BackSpace    VK_BACK
    {0xff09, 9},   // Tab          VK_TAB
    {0xfe20, 9},   // ISO_Left_Tab (Shift+Tab)
    {0xff0b, 12},  // Clear        VK_CLEAR
    {0xff9d, 12},  // KP_Begin     VK_CLEAR (keypad 5 without Num Lock)
    {0xff0d, 13},  // Return       VK_RETURN
    {0xff8d, 13},  // KP_Enter     VK_RETURN
    {0xffe1, 16},  // Shift_L      VK_SHIFT
    {0xffe2, 16},  // Shift_R
    {0xffe3, 17},  // Control_L    VK_CONTROL
    {0xffe4, 17},  // Control_R
    {0xffe9, 18},  // Alt_L        VK_MENU
    {0xffea, 18},  // Alt_R
    {0xffe7, 18},  // Meta_L
    {0xffe8, 18},  // Meta_R
    {0xfe03, 18},  // ISO_Level3_Shift (AltGr)
    {0xff13, 19},  // Pause        VK_PAUSE
    {0xff6b, 19},  // Break
    {0xffe5, 20},  // Caps_Lock    VK_CAPITAL
    {0xffe6, 20},  // Shift_Lock
    {0xff1b, 27},  // Escape       VK_ESCAPE
    {0x0020, 32},  // space        VK_SPACE
    {0xff80, 32},  // KP_Space
    {0xff55, 33},  // Prior        VK_PRIOR
    {0xff9a, 33},  // KP_Prior
    {0xff56, 34},  // Next         VK_NEXT
    {0xff9b, 34},  // KP_Next
    {0xff57, 35},  // End          VK_END
    {0xff9c, 35},  // KP_End
    {0xff50, 36},  // Home         VK_HOME
    {0xff95, 36},  // KP_Home
    {0xff51, 37},  // Left         VK_LEFT
    {0xff96, 37},  // KP_Left
    {0xff52, 38},  // Up           VK_UP
    {0xff97, 38},  // KP_Up
    {0xff53, 39},  // Right        VK_RIGHT
    {0xff98, 39},  // KP_Right
    {0xff54, 40},  // Down         VK_DOWN
    {0xff99, 40},  // KP_Down
    {0xff60, 41},  // Select       VK_SELECT
    {0xff61, 44},  // Print        VK_SNAPSHOT (the Print Screen key)
    {0xff15, 44},  // Sys_Req
    {0xff62, 43},  // Execute      VK_EXECUTE
    {0xff63, 45},  // Insert       VK_INSERT
    {0xff9e, 45},  // KP_Insert
    {0xffff, 46},  // Delete       VK_DELETE
    {0xff9f, 46},  // KP_Delete
    {0xff6a, 47},  // Help         VK_HELP
    {0xffeb, 91},  // Super_L      VK_LWIN
    {0xffec, 92},  // Super_R      VK_RWIN
    {0xff67, 93},  // Menu         VK_APPS
    {0xffaa, 106}, // KP_Multiply  VK_MULTIPLY
    {0xffab, 107}, // KP_Add       VK_ADD
    {0xffac, 108}, // KP_Separator VK_SEPARATOR
    {0xffad, 109}, // KP_Subtract  VK_SUBTRACT
    {0xffae, 110}, // KP_Decimal   VK_DECIMAL
    {0xffaf, 111}, // KP_Divide    VK_DIVIDE
    {0xff7f, 144}, // Num_Lock     VK_NUMLOCK
    {0xff14, 145}, // Scroll_Lock  VK_SCROLL
    // Punctuation of the US layout: VK_OEM_1 ... VK_OEM_7; each key's keysyms
    // (plain and shifted) give the same virtual key.
    {';', 186}, {':', 186},
    {'=', 187}, {'+', 187}, {0xffbd, 187}, // KP_Equal
    {',', 188}, {'<', 188},
    {'-', 189}, {'_', 189},
    {'.', 190}, {'>', 190},
    {'/', 191}, {'?', 191},
    {'`', 192}, {'~', 192},
    {'[', 219}, {'{', 219},
    {'\\', 220}, {'|', 220},
    {']', 221}, {'}', 221},
    {'\'', 222}, {'"', 222},
};

// Shifted digits of the US layout, so that a keysym taken from the shifted
// column still names its key.
constexpr char shifted_digits[] = ")!@#$%^&*(";

} // namespace

x11_keyboard_map::x11_keyboard_map(xcb_connection_t* connection) { reload(connection); }

void x11_keyboard_map::reload(xcb_connection_t* connection)
{
    m_keysyms.clear();
    m_per_keycode = 0;
    m_num_lock_mask = 0;
    if (!connection)
        return;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_min_keycode = setup->min_keycode;
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_cookie_t map_cookie = xcb_get_keyboard_mapping(connection, m_min_keycode, count);
    xcb_get_modifier_mapping_cookie_t mod_cookie = xcb_get_modifier_mapping(connection);
    if (auto map = own(xcb_get_keyboard_mapping_reply(connection, map_cookie, nullptr))) {
        m_per_keycode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    // The modifier whose keys include Num_Lock (Mod2 on nearly every server).
    if (auto mods = own(xcb_get_modifier_mapping_reply(connection, mod_cookie, nullptr))) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        int per_modifier = mods->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < per_modifier; ++i) {
                xcb_keycode_t code = codes[modifier * per_modifier + i];
                if (code && (column(code, 0) == keysym::num_lock || column(code, 1) == keysym::num_lock))
                    m_num_lock_mask = static_cast<std::uint16_t>(1u << modifier);
            }
    }
}

std::uint32_t x11_keyboard_map::column(xcb_keycode_t code, int col) const
{
    if (m_per_keycode == 0 || code < m_min_keycode || col < 0 || col >= m_per_keycode)
        return 0;
    std::size_t index = static_cast<std::size_t>(code - m_min_keycode) * m_per_keycode + static_cast<std::size_t>(col);
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

std::uint32_t x11_keyboard_map::keysym(xcb_keycode_t code, std::uint16_t state) const
{
    std::uint32_t plain = column(code, 0);
    std::uint32_t shifted = column(code, 1);
    if (shifted == 0) {
        // A lone letter keysym stands for both cases.
        shifted = upper(plain);
        plain = lower(plain);
    }
    bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    if (m_num_lock_mask && (state & m_num_lock_mask) && shifted >= kp_first && shifted <= kp_last)
        return shift ? plain : shifted;
    if (shift)
        return shifted;
    if (state & XCB_MOD_MASK_LOCK)
        return upper(plain);
    return plain;
}

x11_keyboard_map::position x11_keyboard_map::find(std::uint32_t sym) const
{
    for (std::size_t i = 0; sym && m_per_keycode && i < m_keysyms.size(); ++i) {
        std::size_t col = i % m_per_keycode;
        if (col < 2 && m_keysyms[i] == sym)
            return {static_cast<xcb_keycode_t>(m_min_keycode + i / m_per_keycode), col == 1};
    }
    return {};
}

char32_t x11_keysym_to_unicode(std::uint32_t sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return static_cast<char32_t>(sym);
    if (sym >= 0x1000100 && sym <= 0x110ffff)
        return static_cast<char32_t>(sym - 0x1000000);
    switch (sym) {
    case keysym::backspace:
        return 8;
    case keysym::tab:
    case 0xfe20: // ISO_Left_Tab
    case 0xff89: // KP_Tab
        return 9;
    case keysym::return_key:
    case keysym::kp_enter:
        return 13;
    case keysym::escape:
        return 27;
    case 0xff80: // KP_Space
        return ' ';
    case 0xffaa:
        return '*';
    case 0xffab:
        return '+';
    case 0xffac:
        return ',';
    case 0xffad:
        return '-';
    case 0xffae:
        return '.';
    case 0xffaf:
        return '/';
    case 0xffbd:
        return '=';
    default:
        break;
    }
    if (sym >= 0xffb0 && sym <= 0xffb9) // KP_0 .. KP_9
        return static_cast<char32_t>('0' + (sym - 0xffb0));
    return 0;
}

std::uint32_t x11_keysym_to_virtual_key(std::uint32_t sym)
{
    if (sym >= 'a' && sym <= 'z')
        return sym - 'a' + 'A';
    if ((sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9'))
        return sym;
    for (int digit = 0; digit < 10; ++digit)
        if (sym == static_cast<std::uint32_t>(shifted_digits[digit]))
            return static_cast<std::uint32_t>('0' + digit);
    if (sym >= 0xffb0 && sym <= 0xffb9) // KP_0 .. KP_9: VK_NUMPAD0 ..
        return 96 + (sym - 0xffb0);
    if (sym >= 0xffbe && sym <= 0xffd5) // F1 .. F24: VK_F1 ..
        return 112 + (sym - 0xffbe);
    for (const keysym_to_key& entry : named_keys)
        if (entry.keysym == sym)
            return entry.virtual_key;
    return 0;
}

x11_key_translation x11_translate_key(const x11_keyboard_map& map, xcb_keycode_t code, std::uint16_t state)
{
    x11_key_translation key;
    key.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    key.control = (state & XCB_MOD_MASK_CONTROL) != 0;
    key.alt = (state & XCB_MOD_MASK_1) != 0;

    // The key's own name comes from its plain keysym, so that Shift+1 is
    // still the key 1; only the keypad follows Num Lock.
    auto without = [](std::uint16_t s, std::uint16_t bits) { return static_cast<std::uint16_t>(s & ~bits); };
    std::uint16_t plain_state = without(state, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
    std::uint32_t named = map.keysym(code, without(plain_state, XCB_MOD_MASK_LOCK));
    key.virtual_key = x11_keysym_to_virtual_key(named);

    key.plain = x11_keysym_to_unicode(map.keysym(code, plain_state));
    key.shifted = x11_keysym_to_unicode(map.keysym(code, static_cast<std::uint16_t>(plain_state | XCB_MOD_MASK_SHIFT)));
    char32_t typed = x11_keysym_to_unicode(map.keysym(code, without(state, XCB_MOD_MASK_CONTROL)));
    if (key.control) {
        // Ctrl turns '@' .. '_' and the letters into the control characters
        // 0 .. 31; other characters type nothing with Ctrl held.
        if ((typed >= '@' && typed <= '_') || (typed >= 'a' && typed <= 'z'))
            typed &= 0x1f;
        else if (typed != ' ' && typed != 8 && typed != 9 && typed != 13 && typed != 27)
            typed = 0;
    }
    key.typed = typed;
    return key;
}

} // namespace platform
