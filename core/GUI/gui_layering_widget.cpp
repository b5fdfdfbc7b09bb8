/*
 * Measures and lays out a layering widget from its children and its padding properties. Both
 * measures take the largest child size plus that axis's padding, and layout gives every child the
 * same padded content rectangle, so the children overlap.
 */
#include "core/GUI/gui_layering_widget.h"

#include <algorithm>

namespace {

struct paddings {
    float left, bottom, right, top;
};

paddings paddings_of(const gui_widget& w)
{
    // Each side is asked for with its own property, then the axis one, then the all-sides one,
    // with 0 as the default.
    return {w.get_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f),
            w.get_float(gui_padding_bottom, gui_padding_vertical, gui_padding_all, 0.0f),
            w.get_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f),
            w.get_float(gui_padding_top, gui_padding_vertical, gui_padding_all, 0.0f)};
}

} // namespace

int gui_layering_widget::measure_width()
{
    int w = 0;
    for (gui_widget* child : children())
        w = std::max(w, child->layout_width(0, 0));
    paddings pad = paddings_of(*this);
    // Padding is added as float and truncated: a widest child of 50 with 2.25 on each side
    // measures 54.
    return static_cast<int>(static_cast<float>(w) + (pad.left + pad.right));
}

int gui_layering_widget::measure_height(int width)
{
    int h = 0;
    // Children are measured with the widget's own width, not the width less horizontal padding.
    for (gui_widget* child : children())
        h = std::max(h, child->layout_height(0, 0, width));
    paddings pad = paddings_of(*this);
    return static_cast<int>(static_cast<float>(h) + (pad.bottom + pad.top));
}

void gui_layering_widget::layout()
{
    const gui_rect& own = rect();
    paddings pad = paddings_of(*this);
    // Each edge is truncated after padding: a rectangle from 0 to 100 with 4.5 on each side gives
    // content from 4 to 95.
    gui_rect content{static_cast<int>(static_cast<float>(own.left) + pad.left),
                     static_cast<int>(static_cast<float>(own.bottom) + pad.bottom),
                     static_cast<int>(static_cast<float>(own.right) - pad.right),
                     static_cast<int>(static_cast<float>(own.top) - pad.top)};
    const int width = content.right - content.left, height = content.top - content.bottom;
    for (gui_widget* child : children()) {
        // Each child is measured against the content size, then place_in positions it inside a
        // fresh copy of the content rectangle.
        int w = child->layout_width(width, 0);
        int h = child->layout_height(height, 0, width);
        gui_rect r = content;
        child->place_in(w, h, r);
        child->set_rect(r);
    }
}
