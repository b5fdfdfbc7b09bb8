#include "core/GUI/gui_decorator.h"

#include "core/GUI/gui_providers.h"
#include "core/OGL/OGL_draw_context.h"

#include <algorithm>

bool gui_decorator::is_shown() { return !m_visibility_source || !(m_visibility_source->get_value(0) == 0.0f); }

void gui_decorator_solid_bkgnd::draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect,
                                           const gui_rect&)
{
    const float a = m_alpha * alpha;
    if (!(a >= 0.0f)) // negative or NaN
        return;
    context.set_color_index(m_colour_id, a);
    context.bind_white_texture();
    const float l = static_cast<float>(rect.left), b = static_cast<float>(rect.bottom);
    const float r = static_cast<float>(rect.right), t = static_cast<float>(rect.top);
    const float strip[16] = {l, b, 0, 0, l, t, 0, 0, r, b, 0, 0, r, t, 0, 0};
    std::copy(std::begin(strip), std::end(strip), context.begin_vertices(gfx_primitive_type::triangle_strip, 4));
    context.end_vertices(0);
}

void gui_decorator_rounded_solid_bkgnd::draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect,
                                                   const gui_rect& visible)
{
    const float a = m_alpha * alpha;
    if (!(a >= 0.0f))
        return;
    const int longer = std::max(visible.right - visible.left, visible.top - visible.bottom);
    const int radius = std::min(std::max(m_radius, 0), longer / 2);
    context.draw_rounded_frame({rect.left, rect.bottom, rect.right, rect.top}, radius, m_colour_id, a);
}
