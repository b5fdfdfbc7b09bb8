#pragma once
// Top-level X11 windows on the program's display connection (the one the
// event pump of platform_events reads), their events turned into the window
// messages the renderer's window handles, and the display's DPI.
//
// Main thread only: windows are made, changed, destroyed and receive their
// events on the thread that pumps events.
//
// The X window is the client area: the window manager draws any frame outside
// it, so positions and sizes given here are those of the client area, in
// root-window (screen) coordinates.
#include "core/platform/platform_x11_keyboard.h"

#include <xcb/xcb.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The three window kinds: a fixed window with a title bar, a resizable
// window, and a borderless one (full screen).
enum class x11_window_style { caption, overlapped, popup };

struct x11_rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const x11_rect&) const = default;
};

// One event of a window, in the vocabulary of the renderer's window.
struct x11_window_event {
    enum kind_t {
        reshape,     // rect: client area on the screen
        mouse_down,  // x, y (client), right
        mouse_up,    // x, y, right
        mouse_move,  // x, y
        mouse_wheel, // x, y, wheel_steps (positive away from the user)
        key_down,    // key, repeat
        key_up,      // key
        paint,
        focus_in,
        focus_out,
        close_request, // the window manager's close (WM_DELETE_WINDOW)
    };
    kind_t kind = paint;
    x11_rect rect;
    int x = 0, y = 0;
    bool right = false;
    int wheel_steps = 0;
    x11_key_translation key;
    bool repeat = false; // a key-down of a key that is already down
};

class x11_window {
public:
    using event_handler = std::function<void(const x11_window_event&)>;

    // An unmapped window whose client area is `client`, with the title (WM_NAME
    // and _NET_WM_NAME) and the style. It takes part in WM_DELETE_WINDOW, so a
    // close asks the program instead of killing it. is_open() is false without
    // a display.
    x11_window(const x11_rect& client, const std::string& title, x11_window_style style);
    ~x11_window();
    x11_window(const x11_window&) = delete;
    x11_window& operator=(const x11_window&) = delete;

    bool is_open() const { return m_window != XCB_NONE; }
    xcb_window_t id() const { return m_window; }
    xcb_connection_t* connection() const { return m_conn; }

    // Events of this window go to the handler from the next pump on; the
    // event pump's filter that delivers them lives as long as the window.
    // An empty handler stops delivery; the window still takes its events.
    void set_event_handler(event_handler handler);
    // Turns an X event into this window's event; false when the event is not
    // for this window or means nothing to it. Keeps the pressed-key state.
    bool translate(const xcb_generic_event_t& event, x11_window_event& out);

    void set_title(const std::string& title);
    std::string title() const;
    void set_style(x11_window_style style);
    x11_window_style style() const { return m_style; }
    void show();
    void hide();

    // Moves and sizes the client area (screen coordinates).
    void set_frame(const x11_rect& client);
    void set_size(int width, int height);
    // The client area in screen coordinates; a zero rectangle when the server
    // cannot be asked.
    x11_rect frame() const;
    // Size limits the window manager enforces when the user drags; maximum
    // sizes apply only when both are above 0.
    void set_size_limits(int min_width, int min_height, int max_width, int max_height);
    // Asks the window manager to keep width over height at the ratio while the
    // user drags (0: free).
    void set_aspect_ratio(float ratio);
    // Moves the pointer to a client point.
    void warp_pointer(int x, int y);
    // The window has the keyboard focus.
    bool has_focus() const;

private:
    void apply_style_hints();
    void send_hints();

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_window = XCB_NONE;
    x11_window_style m_style = x11_window_style::overlapped;
    int m_min_width = 0, m_min_height = 0, m_max_width = 0, m_max_height = 0;
    int m_width = 0, m_height = 0;
    float m_aspect_ratio = 0;
    std::bitset<256> m_keys_down;
    event_handler m_handler;
    int m_filter = 0;
};

// The keyboard map of the program's display connection, read on first use and
// again when the server announces a new mapping. Main thread.
const x11_keyboard_map& x11_keyboard();

// The display's DPI: the Xft.dpi resource of the root window when set, else
// the default screen's pixels per inch; 96 without a display.
float x11_display_dpi();
// The DPI read from the text of a RESOURCE_MANAGER property ("Xft.dpi:\t120"),
// 0 when it names none.
float x11_dpi_from_resources(const std::string& resources);

} // namespace platform
