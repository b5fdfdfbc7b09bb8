/*
 * Draws the two colour backgrounds and decides whether a decorator is shown from its visibility
 * source.
 */
#include "core/GUI/gui_decorator.h"

#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_providers.h"
#include "core/OGL/OGL_draw_context.h"

#include <algorithm>

// The value is compared with == 0.0, so a NaN value counts as shown.
bool gui_decorator::is_shown() { return !m_visibility_source || !(m_visibility_source->get_value(0) == 0.0f); }

void gui_decorator_solid_bkgnd::draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect,
                                           const gui_rect&)
{
    const float a = m_alpha * alpha;
    // The decorator's alpha times the inherited one; a negative or NaN product draws nothing.
    if (!(a >= 0.0f)) // negative or NaN
        return;
    context.set_color_index(m_colour_id, a);
    gui_draw_white_quad(context, rect);
}

void gui_decorator_rounded_solid_bkgnd::draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect,
                                                   const gui_rect& visible)
{
    const float a = m_alpha * alpha;
    if (!(a >= 0.0f))
        return;
    // The radius is limited by the visible part, not the whole rectangle. Example: visible 100 by
    // 40 gives a longer side of 100 and a limit of 50, so a radius of 8 stays 8 and -3 becomes 0.
    const int longer = std::max(visible.right - visible.left, visible.top - visible.bottom);
    const int radius = std::min(std::max(m_radius, 0), longer / 2);
    context.draw_rounded_frame({rect.left, rect.bottom, rect.right, rect.top}, radius, m_colour_id, a);
}
