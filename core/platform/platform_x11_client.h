#pragma once
// One private client connection to the X server, owned by one service object
// (clipboard, cursors, a modal prompt). Each object that owns a client uses it
// from the threads that object documents; xcb itself is thread-safe.
//
// The window layer keeps its own connection and event pump; services that
// must answer or wait for X events on their own keep a client of their own so
// that they never steal events from that pump.
#include <xcb/xcb.h>

#include <string>

namespace platform {

class x11_client {
public:
    // Connects to $DISPLAY; is_open() tells whether it worked.
    x11_client();
    ~x11_client();
    x11_client(const x11_client&) = delete;
    x11_client& operator=(const x11_client&) = delete;

    bool is_open() const { return m_conn != nullptr; }
    xcb_connection_t* conn() const { return m_conn; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen ? m_screen->root : XCB_NONE; }

    // The atom of the name, created when missing; XCB_NONE when the server fails.
    xcb_atom_t atom(const char* name) const;

    // An input-only or input-output window used as a selection owner or a
    // request target; never mapped.
    xcb_window_t create_hidden_window(std::uint32_t event_mask) const;

    // Sends a client message of the type to a window of this connection and
    // flushes: it wakes a thread that waits for that window's events.
    void wake(xcb_window_t window, xcb_atom_t type) const;

    // Sets WM_NAME and _NET_WM_NAME (UTF-8) of a window.
    void set_title(xcb_window_t window, const std::string& title) const;

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

// True when an X display can be reached ($DISPLAY set and connectable).
bool x11_display_available();

} // namespace platform
