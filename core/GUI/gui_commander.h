#pragma once
// The keyboard chain. Every widget and every widget controller is a
// commander; commanders form a tree of commander parents along which keys
// travel and the keyboard focus is held. The focus path runs from the focus
// root (the root controller) down the focused-child links to the holder, the
// deepest commander on it. A focused-child link off that path remembers where
// the focus goes when its branch gets it back.
// Main thread only; no locks.
#include <string>
#include <vector>

class gui_commander;

// Hears every focus change made by take_focus. A listener is in the list from
// its construction to its destruction (newest first).
class gui_focus_listener {
public:
    gui_focus_listener();
    virtual ~gui_focus_listener();
    gui_focus_listener(const gui_focus_listener&) = delete;
    gui_focus_listener& operator=(const gui_focus_listener&) = delete;

    virtual void focus_changed(gui_commander* old_holder, gui_commander* new_holder) = 0;

private:
    friend class gui_commander;
    gui_focus_listener* m_previous = nullptr;
    gui_focus_listener* m_next = nullptr;
};

// Command-mask bits: which key events dispatch_key lets through to handle_key.
enum : int {
    gui_keys_tab = 0x1,            // key code 9
    gui_keys_enter = 0x2,          // key codes 13, 187, 188
    gui_keys_delete = 0x4,         // key codes 8, 46
    gui_keys_escape = 0x8,         // key code 27
    gui_keys_navigation = 0x10,    // key codes 33 to 40
    gui_keys_letters = 0x20,       // 'A'..'Z', 'a'..'z'
    gui_keys_digits = 0x40,        // '0'..'9'
    gui_keys_plus_minus = 0x80,    // '+' and '-'
    gui_keys_space = 0x100,        // ' '
    gui_keys_printable = 0x200,    // any other printable character, and 128 and above
    gui_keys_clipboard = 0x400,    // Ctrl+C, Ctrl+V, Ctrl+X without a printable character
    gui_keys_other = 0x800,        // every other key
    gui_keys_drop_focus = 0x1000,  // not a key: drops the focus on a click elsewhere
    gui_keys_minus = 0x2000,       // '-' alone
    gui_keys_all = 4095,
};

// Key flags of a key event.
enum : int {
    gui_key_shift = 1,
    gui_key_alt = 2,
    gui_key_control = 4,
    gui_key_down = 8,
    gui_key_up = 16,
};

class gui_commander {
public:
    gui_commander() = default;
    // Leaves the chain: the focus root becomes null when this is it, else the
    // commander parent is cleared as set_parent(nullptr) does.
    virtual ~gui_commander();
    gui_commander(const gui_commander&) = delete;
    gui_commander& operator=(const gui_commander&) = delete;

    virtual std::string describe() = 0;
    virtual bool accepts_focus() = 0;
    virtual bool allows_child_focus() = 0;
    // Mask bit 0x1000.
    virtual bool drops_focus_on_outside_click();
    virtual void list_children(std::vector<gui_commander*>& out) = 0;
    virtual bool handle_command(int code, int flags) = 0;
    virtual bool handle_key(int character, int key_code, int key_flags) = 0;
    virtual void focus_lost() = 0;
    // The focused child first; when it does not take the event, this
    // commander's handle_command.
    virtual bool dispatch_command(int code, int flags);
    // The focused child first; when it does not take the key and the command
    // mask lets the key through, this commander's handle_key.
    virtual bool dispatch_key(int character, int key_code, int key_flags);

    // Moves the commander under a new parent. When the focus path ran through
    // this commander, the holder gets focus_lost and the focus stays with the
    // nearest former ancestor that accepts it; no focus listener is told.
    void set_parent(gui_commander* parent);
    gui_commander* commander_parent() const { return m_parent; }

    gui_commander* focused_child() const { return m_focused_child; }
    // Makes the child the next commander of the focus path. Off the focus
    // path it only stores the link; on it the focus is taken (take_focus) by
    // the deepest commander below the child that accepts it; false when none does.
    bool set_focused_child(gui_commander* child);
    // This commander is the holder: on the focus path, without a focused child.
    bool has_focus() const;
    // Every commander above this one has the one below as its focused child
    // and the topmost is the focus root.
    bool on_focus_path() const;

    int command_mask() const { return m_command_mask; }
    void set_command_mask(int mask) { m_command_mask = mask; }
    // The command-mask test: the key code first (Tab, Enter, Delete, Escape,
    // navigation), then the character.
    bool accepts_key(int character, int key_code, int key_flags) const;

    // Gives the keyboard focus to the target: true when it holds it
    // afterwards. False, with nothing changed, when the target refuses the
    // focus, a commander above it refuses child focus, or the target is not
    // under the focus root. The old holder gets focus_lost and the focus
    // listeners hear (old holder, target).
    static bool take_focus(gui_commander* target);
    // Takes the focus off a branch: the holder gets focus_lost, and the
    // focused-child links are cleared from the commander's parent upward up
    // to the first commander that accepts the focus, which becomes the
    // holder; the focus listeners hear (old holder, new holder or null).
    static void release_focus(gui_commander* commander);

private:
    static void notify_focus_listeners(gui_commander* old_holder, gui_commander* new_holder);

    gui_commander* m_parent = nullptr;
    gui_commander* m_focused_child = nullptr;
    int m_command_mask = gui_keys_all;
};

// The top of the focus chain (the root controller), or null.
gui_commander* gui_get_focus_root();
// Only the root controller's change sets it (gui_set_root_controller).
void gui_set_focus_root(gui_commander* root);
// The deepest commander on the focus path, or null without a focus root.
gui_commander* gui_get_focus_holder();
// A key event sent down the focus chain from the focus root (the holder
// first, then each commander above it); false when no commander took it or
// there is no focus root. The shell's key bindings see only keys this refuses.
bool gui_dispatch_command(int character, int key_code, int key_flags);
