#pragma once
// The toolkit's rectangle: the window manager's UI rectangle (left, bottom,
// right, top in integer UI units, y upwards), used as it is so that no
// rectangle changes type between the shell and the widgets. Any thread (plain
// values).
#include "core/ui/window_mgr.h"

#include <algorithm>

using gui_rect = wmgr_ui_rect;

// Empty when left is not less than right or bottom is not less than top.
inline bool gui_rect_is_empty(const gui_rect& r) { return r.left >= r.right || r.bottom >= r.top; }

// The larger left and bottom, the smaller right and top (may be empty).
inline gui_rect gui_rect_intersect(const gui_rect& a, const gui_rect& b)
{
    return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
            std::min(a.top, b.top)};
}

// Whether `inner` lies wholly inside `outer` (edges may meet).
inline bool gui_rect_contains(const gui_rect& outer, const gui_rect& inner)
{
    return outer.left <= inner.left && outer.bottom <= inner.bottom && outer.right >= inner.right &&
           outer.top >= inner.top;
}

// A rectangle as four doubles, smaller x, smaller y, larger x, larger y (the
// command interface's form).
struct gui_rect_f64 {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool operator==(const gui_rect_f64&) const = default;
};

// A float from outside the toolkit (a provider's value) truncated toward zero
// into an int: NaN gives 0 and values beyond the int range its ends, where a
// plain conversion would be undefined.
inline int gui_truncate(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(value);
}
