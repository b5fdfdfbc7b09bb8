#pragma once
// Mouse cursors on X11: standard shapes from the cursor theme, cursors made
// from RGBA pixels (RENDER extension), and hiding the pointer over the
// program's window. Main thread only.
//
// The object keeps its own X client; cursors are server resources, so the
// window layer applies them to its window by id. It tells this object which
// window shows the cursor with set_window().
#include "core/platform/platform_x11_client.h"

#include <cstdint>
#include <vector>

typedef struct xcb_cursor_context_t xcb_cursor_context_t;

namespace platform {

class cursor_service {
public:
    cursor_service();
    ~cursor_service();
    cursor_service(const cursor_service&) = delete;
    cursor_service& operator=(const cursor_service&) = delete;

    bool available() const { return m_client.is_open(); }

    // A cursor of the theme by its name ("left_ptr", "xterm", "hand2", ...),
    // 0 when the display or the shape is missing. Kept until the object ends.
    xcb_cursor_t standard(const char* name);
    xcb_cursor_t arrow() { return standard("left_ptr"); }

    // A cursor from width x height pixels, 32 bits each as the word 0xAARRGGBB
    // (straight alpha), rows of width * 4 + extra_bytes bytes given bottom row
    // first. 0 on failure.
    xcb_cursor_t from_rgba(int width, int height, int extra_bytes, const void* pixels, int hot_x, int hot_y);
    void destroy(xcb_cursor_t cursor);

    // The window whose pointer shape this object controls (XCB_NONE: none).
    void set_window(xcb_window_t window);
    // Shows the cursor (0: the arrow) over the window, unless hidden.
    void set(xcb_cursor_t cursor);
    // Hides or shows the pointer over the window.
    void set_hidden(bool hidden);

    xcb_cursor_t current() const { return m_current; }
    bool hidden() const { return m_hidden; }
    xcb_connection_t* conn() const { return m_client.conn(); }

private:
    void apply();

    x11_client m_client;
    xcb_cursor_context_t* m_context = nullptr;
    xcb_cursor_t m_invisible = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    xcb_cursor_t m_current = XCB_NONE;
    bool m_hidden = false;
    struct named_cursor;
    named_cursor* m_named = nullptr; // small list of loaded theme cursors
};

// The cursor image of from_rgba() before it goes to the server: the same
// pixels as 0xAARRGGBB words with premultiplied alpha, top row first, rows of
// exactly `width` words. Arguments as for from_rgba(), already checked.
std::vector<std::uint32_t> cursor_image_from_rgba(int width, int height, int extra_bytes, const void* pixels);

// The process's cursor service, made on first use. Main thread.
cursor_service& process_cursors();

} // namespace platform
