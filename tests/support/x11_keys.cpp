/*
 * Turns key names into keysyms, looks each up in the server's keyboard map, and sends matching
 * press and release events straight to one window with xcb_send_event. Each public sending method
 * returns false without a connection and ends with a round trip, so the server has handled the
 * events before the call returns. send_keys resolves every name before sending anything, so one
 * unknown key sends nothing at all.
 */
#include "support/x11_keys.h"

#include <cstdlib>

namespace {

// Gives 0 for every other name, including longer strings and characters outside space through
// tilde.
std::uint32_t keysym_of(const std::string& name)
{
    if (name == "Return")
        return 0xff0d;
    if (name == "KP_Enter")
        return 0xff8d;
    if (name == "Escape")
        return 0xff1b;
    if (name == "BackSpace")
        return 0xff08;
    // For example "a" gives 0x61 and "~" gives 0x7e.
    if (name.size() == 1 && name[0] >= 0x20 && name[0] <= 0x7e)
        return static_cast<unsigned char>(name[0]); // Latin-1 keysyms are the characters
    return 0;
}

} // namespace

x11_key_sender::x11_key_sender() : m_keyboard(m_client.conn()) {}

void x11_key_sender::send(std::uint32_t window, std::uint8_t type, key_position key, std::uint16_t modifiers)
{
    // Zero-initialised, so every field not set below stays zero.
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = key.code;
    event.time = XCB_CURRENT_TIME;
    event.root = m_client.root();
    event.event = window;
    event.child = XCB_NONE;
    event.event_x = event.event_y = event.root_x = event.root_y = 1;
    // Shift is added for a key the map places on a shifted position, so "A" arrives with Shift in
    // its state even when the caller passes no modifiers.
    event.state = static_cast<std::uint16_t>(modifiers | (key.shifted ? XCB_MOD_MASK_SHIFT : 0));
    event.same_screen = 1;
    // Propagate is 0 and the mask matches the event type, so only clients that selected key
    // presses or releases on this window get it.
    xcb_send_event(m_client.conn(), 0, window,
                   type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
}

bool x11_key_sender::send_keys(std::uint32_t window, const std::vector<std::string>& keys)
{
    if (!available())
        return false;
    // All names are resolved first: one key missing from the map returns false before any event
    // goes out.
    std::vector<key_position> positions;
    for (const std::string& name : keys) {
        key_position key = m_keyboard.find(keysym_of(name));
        if (key.code == 0)
            return false;
        positions.push_back(key);
    }
    // Each key is released before the next is pressed, so "ab" sends press a, release a, press b,
    // release b.
    for (key_position key : positions) {
        send(window, XCB_KEY_PRESS, key, 0);
        send(window, XCB_KEY_RELEASE, key, 0);
    }
    return round_trip();
}

bool x11_key_sender::send_key_event(std::uint32_t window, bool press, std::uint32_t keysym, std::uint16_t modifiers)
{
    if (!available())
        return false;
    key_position key = m_keyboard.find(keysym);
    if (key.code == 0)
        return false;
    send(window, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, modifiers);
    return round_trip();
}

bool x11_key_sender::send_event(std::uint32_t window, std::uint32_t event_mask, const void* event)
{
    if (!available())
        return false;
    xcb_send_event(m_client.conn(), 0, window, event_mask, static_cast<const char*>(event));
    return round_trip();
}

bool x11_key_sender::request_close(std::uint32_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 is needed because the two data words are an atom and a timestamp.
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    return send_event(window, XCB_EVENT_MASK_NO_EVENT, &event);
}

// The server has handled every send before this returns.
bool x11_key_sender::round_trip()
{
    xcb_connection_t* c = m_client.conn();
    // A GetInputFocus reply can only arrive after every earlier request on this connection, so
    // waiting for it flushes the queued sends and waits for the server to handle them; the reply
    // itself is discarded.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return !xcb_connection_has_error(c);
}

// Each char becomes a one-character key name; any character outside printable ASCII makes
// send_keys fail before anything is sent.
bool x11_key_sender::type_text(std::uint32_t window, const std::string& text)
{
    std::vector<std::string> keys;
    for (char ch : text)
        keys.emplace_back(1, ch);
    return send_keys(window, keys);
}
