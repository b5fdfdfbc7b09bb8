#pragma once
// Key bindings: a key with an exact set of modifiers begins a named command
// on key-down, continues it every frame while held and ends it on key-up.
// Keys reach the widget toolkit first; only keys it does not take reach the
// bindings. Main thread only.
#include "core/platform/UTL_hook.h"

#include <functional>
#include <vector>

struct key_binding {
    int key_code = 0;
    int modifiers = 0; // exact combination of the modifier bits
    int command_id = 0;
    int pressed = 0;   // between the key-down that began the command and the release
};

class key_binding_table {
public:
    // The bindings become the commands' default keys in id order (F4 with Alt
    // to quit, Space with Shift to screenshot, Escape to the menu).
    void load_defaults();
    // A key event (flags: modifier bits, 8 key down, 16 key up).
    void handle_key(int character, int key_code, int flags);
    // Held bindings continue their commands (once per frame).
    void update();
    // Focus lost: every pressed binding is released and its command ended
    // once; the later key-ups end nothing.
    void release_all();

    const std::vector<key_binding>& bindings() const { return m_bindings; }

private:
    std::vector<key_binding> m_bindings;
    int m_released = 0; // 1 after release_all, until a key-down begins a command
};

// The table of the process.
key_binding_table& key_binding_table_instance();

// The widget toolkit's key entry, installed by the toolkit: true when the
// focused widget took the key (uninstalled: it did not). Characters above 127
// are passed as 0.
extern UTL_hook<bool(int character, int key_code, int flags)> key_binding_gui_dispatch;
