/*
 * Keeps the keyboard chain's shared state (the focus root and the list of focus listeners) and
 * runs the focus rules over the commander tree. Keys and commands go down the focused-child links:
 * the deepest focused commander gets the first chance and each one above it gets the next.
 * take_focus is the only path that moves the focus and tells the listeners. set_parent and the
 * destructor repair the links without telling them. release_focus tells them.
 */
#include "core/GUI/gui_commander.h"

namespace {

// Null until gui_set_focus_root; the destructor of the root commander sets it back to null.
gui_commander* focus_root = nullptr;
// Head of the doubly linked listener list; each new listener is put in front.
gui_focus_listener* first_listener = nullptr;

// Follows focused-child links down to the last commander; null in gives null out, and a commander
// with no focused child returns itself.
gui_commander* deepest_focused(gui_commander* from)
{
    while (from && from->focused_child())
        from = from->focused_child();
    return from;
}

// Plain ASCII from space up to '~'; 0x7f and control characters are not printable.
bool is_printable(int character) { return character >= 0x20 && character < 0x7f; }

} // namespace

// Pushes this in front of the list, so notification runs newest first.
gui_focus_listener::gui_focus_listener()
{
    m_next = first_listener;
    if (m_next)
        m_next->m_previous = this;
    first_listener = this;
}

// A listener without a previous one is the head, so the head moves to the next one.
gui_focus_listener::~gui_focus_listener()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        first_listener = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

gui_commander* gui_get_focus_root() { return focus_root; }

void gui_set_focus_root(gui_commander* root) { focus_root = root; }

gui_commander* gui_get_focus_holder() { return deepest_focused(focus_root); }

// Without a focus root every key is refused and goes to the shell's bindings.
bool gui_dispatch_command(int character, int key_code, int key_flags)
{
    return focus_root && focus_root->dispatch_key(character, key_code, key_flags);
}

// When this is the focus root only the global is cleared; otherwise leaving the parent repairs the
// focus path as set_parent does.
gui_commander::~gui_commander()
{
    if (focus_root == this)
        focus_root = nullptr;
    else if (m_parent)
        set_parent(nullptr);
}

bool gui_commander::drops_focus_on_outside_click() { return (m_command_mask & gui_keys_drop_focus) != 0; }

// The recursion reaches the holder before any commander above it handles the command, so the
// deepest one wins.
bool gui_commander::dispatch_command(int code, int flags)
{
    if (m_focused_child && m_focused_child->dispatch_command(code, flags))
        return true;
    return handle_command(code, flags);
}

bool gui_commander::dispatch_key(int character, int key_code, int key_flags)
{
    if (m_focused_child && m_focused_child->dispatch_key(character, key_code, key_flags))
        return true;
    // The command mask only gates this commander's own handle_key; a focused child that took the
    // key returns true before the mask is tested.
    return accepts_key(character, key_code, key_flags) && handle_key(character, key_code, key_flags);
}

// Climbs the parent links: one parent whose focused child is another commander ends the path. A
// commander with no parent is on the path only if it is the root.
bool gui_commander::on_focus_path() const
{
    const gui_commander* c = this;
    while (c->m_parent) {
        if (c->m_parent->m_focused_child != c)
            return false;
        c = c->m_parent;
    }
    return c == focus_root;
}

bool gui_commander::has_focus() const { return !m_focused_child && on_focus_path(); }

void gui_commander::set_parent(gui_commander* parent)
{
    // Giving the same parent again is a no-op and keeps the focus where it is.
    if (parent == m_parent)
        return;
    if (gui_commander* old = m_parent) {
        if (on_focus_path()) {
            // The focus leaves with this branch: the holder loses it and it
            // stays with the nearest former ancestor that takes it.
            if (gui_commander* holder = gui_get_focus_holder())
                holder->focus_lost();
            // Links are cleared from the old parent upward until one commander accepts the focus.
            // That commander becomes the holder, and the commanders above it keep their links to
            // it.
            for (gui_commander* c = old; c; c = c->m_parent) {
                c->m_focused_child = nullptr;
                if (c->accepts_focus())
                    break;
            }
        } else if (old->m_focused_child == this) {
            old->m_focused_child = nullptr;
        }
    }
    // The new parent's focused-child link is not set here; set_focused_child does that.
    m_parent = parent;
}

bool gui_commander::set_focused_child(gui_commander* child)
{
    if (child == m_focused_child)
        return true;
    // Off the focus path nothing changes hands, so the link is only remembered for later.
    if (!on_focus_path()) {
        m_focused_child = child;
        return true;
    }
    // Tries the deepest commander under the child first, then each parent up to the child itself
    // (this is excluded). When every one refuses, the link and the focus stay as they were.
    for (gui_commander* c = deepest_focused(child); c && c != this; c = c->m_parent)
        if (take_focus(c))
            return true;
    return false;
}

bool gui_commander::accepts_key(int character, int key_code, int key_flags) const
{
    int bit;
    // Key codes are tested before characters, so Enter (code 13) counts as Enter whatever
    // character it carries. Example: '-' sets both the plus/minus bit and the minus bit, so a mask
    // of gui_keys_minus alone lets '-' through but not '+'.
    if (key_code == 9)
        bit = gui_keys_tab;
    else if (key_code == 13 || key_code == 187 || key_code == 188)
        bit = gui_keys_enter;
    else if (key_code == 8 || key_code == 46)
        bit = gui_keys_delete;
    else if (key_code == 27)
        bit = gui_keys_escape;
    else if (key_code >= 33 && key_code <= 40)
        bit = gui_keys_navigation;
    else if (character == '+')
        bit = gui_keys_plus_minus;
    else if (character == '-')
        bit = gui_keys_plus_minus | gui_keys_minus;
    else if (character >= '0' && character <= '9')
        bit = gui_keys_digits;
    else if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z'))
        bit = gui_keys_letters;
    else if (character == ' ')
        bit = gui_keys_space;
    else if (is_printable(character) || character >= 128)
        bit = gui_keys_printable;
    else if ((key_code == 67 || key_code == 86 || key_code == 88) && (key_flags & gui_key_control))
        bit = gui_keys_clipboard;
    else
        bit = gui_keys_other;
    // A key with a bit outside the mask is refused, and dispatch_key passes it up to the parent.
    return (m_command_mask & bit) != 0;
}

bool gui_commander::take_focus(gui_commander* target)
{
    gui_commander* holder = gui_get_focus_holder();
    // Taking the focus again is true when the target already holds it, with no focus_lost and no
    // notification; a null target with no holder is false.
    if (target == holder)
        return target != nullptr;
    if (!target || !target->accepts_focus())
        return false;
    // Every ancestor must allow child focus, and the topmost one must be the focus root. A check
    // that fails returns before any state changes.
    const gui_commander* top = target;
    for (gui_commander* c = target->m_parent; c; c = c->m_parent) {
        if (!c->allows_child_focus())
            return false;
        top = c;
    }
    if (top != focus_root)
        return false;

    // The old holder hears focus_lost while the links still point to it.
    if (holder)
        holder->focus_lost();
    // Writes the focused-child link of every ancestor, so the path runs from the root down to the
    // target.
    for (gui_commander* c = target; c->m_parent; c = c->m_parent)
        c->m_parent->m_focused_child = c;
    // A target with a remembered child link would not be the holder, so that link is dropped.
    target->m_focused_child = nullptr;
    notify_focus_listeners(holder, target);
    return true;
}

void gui_commander::notify_focus_listeners(gui_commander* old_holder, gui_commander* new_holder)
{
    for (gui_focus_listener* l = first_listener; l;) {
        // Saved before the call so a listener that deletes itself inside focus_changed does not
        // break the walk.
        gui_focus_listener* next = l->m_next; // a listener may remove itself
        l->focus_changed(old_holder, new_holder);
        l = next;
    }
}

void gui_commander::release_focus(gui_commander* commander)
{
    // The current holder gets focus_lost even when the commander is not on the focus path. The
    // commander must not be null.
    gui_commander* holder = gui_get_focus_holder();
    if (holder)
        holder->focus_lost();
    gui_commander* new_holder = nullptr;
    // Starts at the parent, so the commander itself never becomes the new holder. When no ancestor
    // accepts the focus, every link up to the top is cleared and listeners hear null.
    for (gui_commander* c = commander->m_parent; c; c = c->m_parent) {
        c->m_focused_child = nullptr;
        if (c->accepts_focus()) {
            new_holder = c;
            break;
        }
    }
    notify_focus_listeners(holder, new_holder);
}
