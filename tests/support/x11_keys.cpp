#include "support/x11_keys.h"

#include "core/platform/platform_x11_client.h"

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

// The keycode that gives the keysym, and whether Shift is needed for it.
struct key_position {
    xcb_keycode_t code = 0;
    bool shifted = false;
};

class keyboard_map {
public:
    explicit keyboard_map(xcb_connection_t* c)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_min = setup->min_keycode;
        auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, m_min, count), nullptr), &std::free);
        if (!reply)
            return;
        m_per_code = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        m_syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }

    key_position find(std::uint32_t keysym) const
    {
        for (std::size_t i = 0; m_per_code && i < m_syms.size(); ++i) {
            std::size_t column = i % m_per_code;
            if (column < 2 && m_syms[i] == keysym)
                return {static_cast<xcb_keycode_t>(m_min + i / m_per_code), column == 1};
        }
        return {};
    }

private:
    xcb_keycode_t m_min = 0;
    std::size_t m_per_code = 0;
    std::vector<xcb_keysym_t> m_syms;
};

void send(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::uint8_t type, key_position key)
{
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = key.code;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = window;
    event.child = XCB_NONE;
    event.event_x = event.event_y = event.root_x = event.root_y = 1;
    event.state = key.shifted ? XCB_MOD_MASK_SHIFT : 0;
    event.same_screen = 1;
    xcb_send_event(c, 0, window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool x11_send_keys(std::uint32_t window, const std::vector<std::string>& keys)
{
    platform::x11_client client;
    if (!client.is_open())
        return false;
    keyboard_map map(client.conn());
    std::vector<key_position> positions;
    for (const std::string& name : keys) {
        std::uint32_t keysym = keysym_of(name);
        key_position key = keysym ? map.find(keysym) : key_position{};
        if (key.code == 0)
            return false;
        positions.push_back(key);
    }
    for (key_position key : positions) {
        send(client.conn(), client.root(), window, XCB_KEY_PRESS, key);
        send(client.conn(), client.root(), window, XCB_KEY_RELEASE, key);
    }
    // A round trip: the server has delivered every event before this returns.
    std::free(xcb_get_input_focus_reply(client.conn(), xcb_get_input_focus(client.conn()), nullptr));
    return !xcb_connection_has_error(client.conn());
}

bool x11_type_text(std::uint32_t window, const std::string& text)
{
    std::vector<std::string> keys;
    for (char ch : text)
        keys.emplace_back(1, ch);
    return x11_send_keys(window, keys);
}
