/*
 * Draws the focus-ring image around its widget and decides when the ring is shown.
 */
#include "core/GUI/gui_decorator_focus_ring.h"

#include "core/GUI/gui_widget.h"

void gui_decorator_focus_ring::draw_over(OGL_draw_context& context, float, const gui_rect& rect, const gui_rect&)
{
    // The inherited alpha is not applied to the ring.
    gui_draw_image_around(context, rect, m_image_name, m_cell, 2);
}

bool gui_decorator_focus_ring::is_shown()
{
    // always_shown comes first; next a visibility source, if there is one; otherwise keyboard
    // focus on the widget. A decorator not attached to a widget is hidden.
    if (m_always_shown)
        return true;
    if (m_has_visibility_source)
        return gui_decorator::is_shown();
    return widget() && widget()->has_focus();
}
