#pragma once
// Synthetic key presses sent straight to one X window, as a window system's
// send-event: they reach that window whatever has the keyboard focus and
// whichever modifiers are held on the server. Tests that run in parallel
// share one X server, so real key events (which go to the focused window,
// with the server's modifiers) could land in another test's dialog.
//
// Make the sender on the test's own thread before starting the thread that
// uses it: connecting to X (libXau) is not safe while another thread of the
// process connects, as the dialog under test does. One thread at a time may
// then send.
#include "core/platform/platform_x11_client.h"

#include <cstdint>
#include <string>
#include <vector>

class x11_key_sender {
public:
    x11_key_sender();
    bool available() const { return m_client.is_open(); }

    // Key names: "Return", "KP_Enter", "Escape", "BackSpace", or one printable
    // ASCII character. False when the display cannot be reached or a key is
    // not on the server's keyboard map.
    bool send_keys(std::uint32_t window, const std::vector<std::string>& keys);
    // Every character of the printable ASCII text as a key press.
    bool type_text(std::uint32_t window, const std::string& text);

private:
    struct key_position {
        xcb_keycode_t code = 0;
        bool shifted = false;
    };
    key_position find(std::uint32_t keysym) const;
    void send(std::uint32_t window, std::uint8_t type, key_position key);

    platform::x11_client m_client;
    xcb_keycode_t m_min_code = 0;
    std::size_t m_per_code = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};
