#include "support/x11_keys.h"

#include <cstdlib>
#include <memory>

namespace {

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
    if (name.size() == 1 && name[0] >= 0x20 && name[0] <= 0x7e)
        return static_cast<unsigned char>(name[0]); // Latin-1 keysyms are the characters
    return 0;
}

} // namespace

x11_key_sender::x11_key_sender()
{
    xcb_connection_t* c = m_client.conn();
    if (!c)
        return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    m_min_code = setup->min_keycode;
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, m_min_code, count), nullptr), &std::free);
    if (!reply)
        return;
    m_per_code = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

x11_key_sender::key_position x11_key_sender::find(std::uint32_t keysym) const
{
    for (std::size_t i = 0; keysym && m_per_code && i < m_keysyms.size(); ++i) {
        std::size_t column = i % m_per_code;
        if (column < 2 && m_keysyms[i] == keysym)
            return {static_cast<xcb_keycode_t>(m_min_code + i / m_per_code), column == 1};
    }
    return {};
}

void x11_key_sender::send(std::uint32_t window, std::uint8_t type, key_position key)
{
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = key.code;
    event.time = XCB_CURRENT_TIME;
    event.root = m_client.root();
    event.event = window;
    event.child = XCB_NONE;
    event.event_x = event.event_y = event.root_x = event.root_y = 1;
    event.state = key.shifted ? XCB_MOD_MASK_SHIFT : 0;
    event.same_screen = 1;
    xcb_send_event(m_client.conn(), 0, window,
                   type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
}

bool x11_key_sender::send_keys(std::uint32_t window, const std::vector<std::string>& keys)
{
    if (!available())
        return false;
    std::vector<key_position> positions;
    for (const std::string& name : keys) {
        key_position key = find(keysym_of(name));
        if (key.code == 0)
            return false;
        positions.push_back(key);
    }
    for (key_position key : positions) {
        send(window, XCB_KEY_PRESS, key);
        send(window, XCB_KEY_RELEASE, key);
    }
    // A round trip: the server has handled every send before this returns.
    xcb_connection_t* c = m_client.conn();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return !xcb_connection_has_error(c);
}

bool x11_key_sender::type_text(std::uint32_t window, const std::string& text)
{
    std::vector<std::string> keys;
    for (char ch : text)
        keys.emplace_back(1, ch);
    return send_keys(window, keys);
}
