#pragma once
// Synthetic key presses and other input events sent straight to one X
// window, as a window system's send-event: they reach that window whatever has the keyboard focus and
// whichever modifiers are held on the server. Tests that run in parallel
// share one X server, so real key events (which go to the focused window,
// with the server's modifiers) could land in another test's dialog.
//
// Make the sender on the test's own thread before starting the thread that
// uses it: connecting to X (libXau) is not safe while another thread of the
// process connects, as the dialog under test does. One thread at a time may
// then send.
#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_keyboard.h"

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

    // One press or release of the key with the keysym, with the modifier bits
    // (XCB_MOD_MASK_*) in the event's state, and a round trip. False when the
    // key is not on the server's keyboard map.
    bool send_key_event(std::uint32_t window, bool press, std::uint32_t keysym, std::uint16_t modifiers);

    // Any event (32 bytes) sent to the window with the event mask, and a round
    // trip: synthetic pointer, configure and client-message events.
    bool send_event(std::uint32_t window, std::uint32_t event_mask, const void* event);
    // The window system's close (WM_DELETE_WINDOW), as a client message to
    // the window, and a round trip.
    bool request_close(std::uint32_t window);
    // The atom of a name on the sender's connection.
    std::uint32_t atom(const char* name) const { return m_client.atom(name); }

private:
    using key_position = platform::x11_keyboard_map::position;
    void send(std::uint32_t window, std::uint8_t type, key_position key, std::uint16_t modifiers);
    bool round_trip();

    platform::x11_client m_client;
    platform::x11_keyboard_map m_keyboard;
};
