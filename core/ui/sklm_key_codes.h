#pragma once
// The program's key codes and key-event flags. A key event carries
// (character, key code, flags). Key codes hold 0 to 255 (0: no key): the
// Windows virtual-key values for the keys Windows names, and codes of their
// own from 176 for punctuation and the Enter keys. Any thread (constants).

enum sklm_key_code : int {
    SKLM_VK_BACK = 8,
    SKLM_VK_TAB = 9,
    SKLM_VK_CLEAR = 12,
    SKLM_VK_RETURN = 13,
    SKLM_VK_ESCAPE = 27,
    SKLM_VK_SPACE = 32,
    SKLM_VK_PRIOR = 33,
    SKLM_VK_NEXT,
    SKLM_VK_END,
    SKLM_VK_HOME,
    SKLM_VK_LEFT,
    SKLM_VK_UP,
    SKLM_VK_RIGHT,
    SKLM_VK_DOWN,
    SKLM_VK_SELECT,
    SKLM_VK_PRINT,
    SKLM_VK_EXECUTE,
    SKLM_VK_SNAPSHOT,
    SKLM_VK_INSERT,
    SKLM_VK_DELETE,
    SKLM_VK_HELP, // 47
    SKLM_VK_0 = 48, // to SKLM_VK_9 = 57: SKLM_VK_0 + digit
    SKLM_VK_9 = 57,
    SKLM_VK_A = 65, // to SKLM_VK_Z = 90: SKLM_VK_A + letter
    SKLM_VK_Z = 90,
    SKLM_VK_NUMPAD0 = 96, // to SKLM_VK_NUMPAD9 = 105
    SKLM_VK_NUMPAD9 = 105,
    SKLM_VK_MULTIPLY = 106,
    SKLM_VK_ADD = 107,
    SKLM_VK_SUBTRACT = 109,
    SKLM_VK_DECIMAL = 110,
    SKLM_VK_DIVIDE = 111,
    SKLM_VK_F1 = 112, // to SKLM_VK_F24 = 135: SKLM_VK_F1 + n - 1
    SKLM_VK_F4 = 115,
    SKLM_VK_F24 = 135,
    SKLM_VK_EQUAL = 176,
    SKLM_VK_MINUS,
    SKLM_VK_RBRACE, // ]
    SKLM_VK_LBRACE, // [
    SKLM_VK_QUOTE,
    SKLM_VK_SEMICOLON,
    SKLM_VK_BACKSLASH,
    SKLM_VK_COMMA,
    SKLM_VK_SLASH,
    SKLM_VK_PERIOD,
    SKLM_VK_BACKQUOTE,
    SKLM_VK_ENTER,
    SKLM_VK_NUMPAD_ENT,
    SKLM_VK_NUMPAD_EQ, // 189
};

// Flags of a key event: the three modifier bits, then key down and key up.
enum sklm_key_flag : int {
    sklm_ShiftFlag = 1,
    sklm_OptionAltFlag = 2,
    sklm_ControlFlag = 4,
    sklm_DownFlag = 8,
    sklm_UpFlag = 16,
};
constexpr int sklm_modifier_mask = sklm_ShiftFlag | sklm_OptionAltFlag | sklm_ControlFlag;
