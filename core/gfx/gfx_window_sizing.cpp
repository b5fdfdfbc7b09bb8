/*
 * Pure window-sizing helpers. A mode picks an X window style, the aspect lock reshapes a rectangle
 * while an edge or corner is dragged, and a before/after pair of rectangles tells which edge that
 * was. A DPI picks a UI scale; only win32_ui_scale_from_dpi asks the X display.
 */
#include "core/gfx/gfx_window_sizing.h"

#include "core/platform/platform_events.h"

platform::x11_window_style win32_window_style(int mode)
{
    // Mode 0 and mode 1 are the only ones named; every other value, negatives included, gives a
    // popup.
    switch (mode) {
    case 0:
        return platform::x11_window_style::caption;
    case 1:
        return platform::x11_window_style::overlapped;
    default:
        return platform::x11_window_style::popup;
    }
}

bool gfx_window_aspect_lock(gfx_window_rect& rect, int edge, float aspect_ratio)
{
    // A ratio of 0 means no lock, and returning here also keeps the divisions below from dividing
    // by zero.
    if (aspect_ratio == 0.0f)
        return false;
    const int width = rect.width();
    const int height = rect.height();
    switch (edge) {
    case gfx_sizing_left:
    case gfx_sizing_right: {
        // The width is kept and the height derived, centred on the old middle: width 800, ratio
        // 1.6 gives 500; top 0 and bottom 600 become 50 and 550.
        const int new_height = static_cast<int>(static_cast<float>(width) / aspect_ratio);
        rect.top = (rect.top + rect.bottom) / 2 - new_height / 2;
        rect.bottom = rect.top + new_height;
        return true;
    }
    case gfx_sizing_top:
    case gfx_sizing_bottom: {
        const int new_width = static_cast<int>(static_cast<float>(height) * aspect_ratio);
        rect.left = (rect.left + rect.right) / 2 - new_width / 2;
        rect.right = rect.left + new_width;
        return true;
    }
    case gfx_sizing_top_left:
    case gfx_sizing_top_right:
    case gfx_sizing_bottom_left:
    case gfx_sizing_bottom_right: {
        int new_width = width;
        int new_height = height;
        // Width 800, height 400, ratio 1.6: 800 > 640, so the height grows to 500 and the width
        // stays. The larger implied size always wins.
        if (static_cast<float>(width) > static_cast<float>(height) * aspect_ratio)
            new_height = static_cast<int>(static_cast<float>(width) / aspect_ratio);
        else
            new_width = static_cast<int>(static_cast<float>(height) * aspect_ratio);
        // The corner opposite the dragged one stays where it is.
        const bool dragging_left = edge == gfx_sizing_top_left || edge == gfx_sizing_bottom_left;
        const bool dragging_top = edge == gfx_sizing_top_left || edge == gfx_sizing_top_right;
        if (dragging_left)
            rect.left = rect.right - new_width;
        else
            rect.right = rect.left + new_width;
        if (dragging_top)
            rect.top = rect.bottom - new_height;
        else
            rect.bottom = rect.top + new_height;
        return true;
    }
    default:
        // An unknown edge leaves the rectangle untouched but still reports true.
        return true;
    }
}

int gfx_sizing_edge_of_change(const gfx_window_rect& before, const gfx_window_rect& after)
{
    const bool width_changed = before.width() != after.width();
    const bool height_changed = before.height() != after.height();
    // The side that moved is the dragged one; when a side stayed, the other.
    const bool left = after.left != before.left && after.right == before.right;
    const bool top = after.top != before.top && after.bottom == before.bottom;
    // Left moved, right stayed and only the bottom moved: bottom_left. If both sides of an axis
    // moved, the right or bottom variant is chosen.
    if (width_changed && height_changed) {
        if (left)
            return top ? gfx_sizing_top_left : gfx_sizing_bottom_left;
        return top ? gfx_sizing_top_right : gfx_sizing_bottom_right;
    }
    if (width_changed)
        return left ? gfx_sizing_left : gfx_sizing_right;
    if (height_changed)
        return top ? gfx_sizing_top : gfx_sizing_bottom;
    // A pure move, with both sizes the same, also yields 0.
    return 0;
}

float gfx_ui_scale_for_dpi(float dpi)
{
    // DPI 144 skips the first two tests and gives 1.5; 200 gives 2.0.
    if (dpi <= 108.0f)
        return 1.0f;
    if (dpi <= 132.0f)
        return 1.25f;
    if (dpi <= 168.0f)
        return 1.5f;
    return 2.0f;
}

float win32_ui_scale_from_dpi()
{
    // Without an X connection there is no DPI to read, so the scale stays 1.0.
    if (!platform::xcb_connection())
        return 1.0f;
    return gfx_ui_scale_for_dpi(platform::x11_display_dpi());
}

// The style is ignored both ways, so the two conversions are exact inverses.
gfx_window_rect win32_window_to_client_rect(const gfx_window_rect& window, int) { return window; }

gfx_window_rect win32_client_to_window_rect(const gfx_window_rect& client, int) { return client; }
