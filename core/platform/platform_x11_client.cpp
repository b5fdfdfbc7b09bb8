/*
 * Opens one xcb connection to $DISPLAY, retrying with growing pauses for up to two seconds so that
 * a server busy resetting is not taken for a missing one, then picks the screen the display string
 * names. The connection and screen are set together, and only when both succeed; every other
 * method does nothing, or returns XCB_NONE, while the client is not open. The destructor
 * disconnects whatever the constructor kept.
 */
#include "core/platform/platform_x11_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace platform {

namespace {
// An X server that lost its last client resets itself and drops the
// connections that arrive meanwhile; under load a reset was seen to take a
// few hundred milliseconds. Retrying for this long tells that apart from a
// display that is not there.
constexpr auto connect_patience = std::chrono::milliseconds(2000);
// Caps the doubling pause, so the retries wait 2, 4, 8, 16, 32, then 50 ms each until the
// deadline.
constexpr auto longest_pause = std::chrono::milliseconds(50);
} // namespace

x11_client::x11_client()
{
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY leaves the client closed without any attempt.
    if (!display || !*display)
        return;
    int screen_number = 0;
    xcb_connection_t* conn = nullptr;
    const auto give_up = std::chrono::steady_clock::now() + connect_patience;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // xcb_connect returns a connection object even when it fails, so each failed one is
        // disconnected before the retry.
        conn = xcb_connect(display, &screen_number);
        if (!xcb_connection_has_error(conn))
            break;
        xcb_disconnect(conn);
        // The deadline is checked only after a failure, so at least one attempt is always made.
        if (std::chrono::steady_clock::now() >= give_up)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longest_pause);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to the screen number taken from the display string; a number past the listed screens
    // ends with it.rem at 0 and the connection is dropped.
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return;
    }
    m_conn = conn;
    m_screen = it.data;
}

x11_client::~x11_client()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

xcb_atom_t x11_client::atom(const char* name) const
{
    if (!m_conn)
        return XCB_NONE;
    // only_if_exists is 0, so the server creates the atom when it is missing; this is a round trip
    // that blocks until the reply.
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // The reply is malloc'd by xcb and freed here; a null reply, as on a server error, yields
    // XCB_NONE.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(m_conn, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

xcb_window_t x11_client::create_hidden_window(std::uint32_t event_mask) const
{
    if (!m_conn)
        return XCB_NONE;
    xcb_window_t window = xcb_generate_id(m_conn);
    std::uint32_t values[] = {event_mask};
    // A 1x1 window at 0,0 under the root with no border; only the event mask attribute is set and
    // it is never mapped.
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, m_screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_EVENT_MASK, values);
    xcb_flush(m_conn);
    return window;
}

void x11_client::wake(xcb_window_t window, xcb_atom_t type) const
{
    if (!m_conn)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // With propagation off and an empty event mask, the event goes to the client that created the
    // window, which is this connection for windows made by create_hidden_window; its data words
    // stay zero.
    xcb_send_event(m_conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(m_conn);
}

void x11_client::set_title(xcb_window_t window, const std::string& title) const
{
    if (!m_conn)
        return;
    auto length = static_cast<std::uint32_t>(title.size());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length,
                        title.data());
    // Both atoms are looked up on every call, costing two round trips.
    xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
    xcb_atom_t utf8 = atom("UTF8_STRING");
    if (net_wm_name != XCB_NONE && utf8 != XCB_NONE)
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, net_wm_name, utf8, 8, length, title.data());
}

bool x11_display_available()
{
    // Opens and closes a full connection, so with an unreachable display this can take up to the
    // two-second retry window.
    x11_client client;
    return client.is_open();
}

} // namespace platform
