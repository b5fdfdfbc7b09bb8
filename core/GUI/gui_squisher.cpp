/*
 * Shows its child or collapses it by a control value: layout places the child at its own chosen
 * size within the squisher's rect, then keeps that rect when open or shrinks it to a point when
 * closed. Measuring reports 0 while closed.
 */
#include "core/GUI/gui_squisher.h"

gui_squisher::gui_squisher(int control, gui_widget* parent, gui_controls_provider* provider)
    : gui_widget(control, parent, 0), m_provider(provider)
{
    provider->watch_value(control, this, 0, 0);
}

int gui_squisher::measure_width()
{
    if (!open_for_measuring() || children().empty())
        return 0;
    return children().back()->layout_width(0, 0);
}

int gui_squisher::measure_height(int width)
{
    if (!open_for_measuring() || children().empty())
        return 0;
    return children().back()->layout_height(0, 0, width);
}

void gui_squisher::layout()
{
    if (children().empty())
        return;
    gui_widget* child = children().front();
    const gui_rect& own = rect();
    int w = child->layout_width(own.right - own.left, 0);
    int h = child->layout_height(own.top - own.bottom, 0, own.right - own.left);
    gui_rect r = own;
    child->place_in(w, h, r);
    if (gui_truncate(m_provider->get_value(id())) != 0) {
        child->set_rect(r);
        return;
    }
    // Closed: a focus inside the child must not stay on a widget of no size.
    if (child->on_focus_path())
        gui_commander::release_focus(this);
    // The zero-size rect sits at the placed rect's bottom-left corner.
    child->set_rect({r.left, r.bottom, r.left, r.bottom});
}
