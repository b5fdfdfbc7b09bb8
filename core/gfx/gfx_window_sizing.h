#pragma once
// The sizing rules of the renderer's windows, as pure functions: the window
// kind of each mode, the aspect lock applied while the user drags an edge or
// a corner, and the user-interface scale for a display's DPI.
//
// Threads: the pure functions may be called from any thread;
// win32_ui_scale_from_dpi asks the X server and runs on the main thread.
#include "core/platform/platform_x11_window.h"

// Window modes: 0 a fixed window with a title bar, 1 a resizable window,
// 2 (and any other value) a borderless popup, used for full screen.
platform::x11_window_style win32_window_style(int mode);

// A window rectangle: left, top, right, bottom.
struct gfx_window_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const gfx_window_rect&) const = default;
};

// The client area of a window of the style (0, 1, 2) whose outer rectangle
// is `window`, and the other way round. An X window is its client area (the
// window manager draws any frame outside it), so both are the rectangle as
// given.
gfx_window_rect win32_window_to_client_rect(const gfx_window_rect& window, int style);
gfx_window_rect win32_client_to_window_rect(const gfx_window_rect& client, int style);

// The edge or corner being dragged, numbered as Windows numbers them.
enum gfx_sizing_edge : int {
    gfx_sizing_left = 1,
    gfx_sizing_right = 2,
    gfx_sizing_top = 3,
    gfx_sizing_top_left = 4,
    gfx_sizing_top_right = 5,
    gfx_sizing_bottom = 6,
    gfx_sizing_bottom_left = 7,
    gfx_sizing_bottom_right = 8,
};

// Locks `rect` to the aspect ratio (width over height) while `edge` is
// dragged. False when the ratio is 0 (no lock: the rectangle is left alone);
// true otherwise, also for an edge outside 1 to 8, which changes nothing.
// A side edge sets the other dimension and keeps the window centred across
// it; a corner takes the larger of the two implied sizes and keeps the
// opposite corner in place.
bool gfx_window_aspect_lock(gfx_window_rect& rect, int edge, float aspect_ratio);

// The edge a resize from `before` to `after` dragged, judged by the sides
// that moved: a corner when both dimensions changed, 0 when neither did.
int gfx_sizing_edge_of_change(const gfx_window_rect& before, const gfx_window_rect& after);

// The user-interface scale for a DPI: up to 108 → 1.0, up to 132 → 1.25,
// up to 168 → 1.5, above → 2.0.
float gfx_ui_scale_for_dpi(float dpi);
// The scale for the display's DPI (1.0 without a display).
float win32_ui_scale_from_dpi();
