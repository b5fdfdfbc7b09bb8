/*
 * Draws anti-aliased line strips, single lines and rectangles as indexed triangles in the draw
 * context. add_point buffers points and emits each inner segment once both its neighbours are
 * known; end_strip emits the first and last segments, which add_point never does, and resets the
 * count. The first three points of a strip stay in m_first and the last four in the ring m_recent,
 * enough for both ends. emit_segment writes all the geometry, and neighbours only decide whether
 * cap quads are added.
 */
#include "core/GUI/gui_line_painter.h"

#include "core/OGL/OGL_draw_context.h"

#include <cmath>

gui_line_painter::point gui_line_painter::make_point(float x, float y) const
{
    // Alpha is scaled when the point is made, so a later set_alpha_factor leaves points already
    // added as they are.
    return {x, y, m_color[0], m_color[1], m_color[2], m_color[3] * m_alpha_factor};
}

void gui_line_painter::add_point(float x, float y)
{
    // Exact float comparison with the previous point; a repeat would make a zero-length segment.
    if (m_count > 0) {
        const point& last = recent(m_count - 1);
        if (last.x == x && last.y == y)
            return;
    }
    const point p = make_point(x, y);
    if (m_count < 3)
        m_first[static_cast<std::size_t>(m_count)] = p;
    // The ring needs four slots because the emitted segment reads points m_count - 3 to m_count:
    // adding point 3 draws segment 1-2 with neighbours 0 and 3.
    m_recent[static_cast<std::size_t>(m_count % 4)] = p;
    // The segment before the last one now knows both its neighbours.
    if (m_count >= 3)
        emit_segment(&recent(m_count - 3), recent(m_count - 2), recent(m_count - 1), &p);
    ++m_count;
}

void gui_line_painter::end_strip()
{
    const int n = m_count;
    // With 0 or 1 points nothing is drawn; with 3, add_point drew nothing, so both 0-1 and 1-2
    // come from here.
    if (n == 2) {
        emit_segment(nullptr, stored(0), stored(1), nullptr);
    } else if (n >= 3) {
        emit_segment(nullptr, stored(0), stored(1), &stored(2));
        emit_segment(&stored(n - 3), stored(n - 2), stored(n - 1), nullptr);
    }
    m_count = 0;
}

void gui_line_painter::draw_line(float x1, float y1, float x2, float y2)
{
    end_strip();
    const point a = make_point(x1, y1);
    const point b = make_point(x2, y2);
    emit_segment(nullptr, a, b, nullptr);
}

void gui_line_painter::draw_rect(float x1, float y1, float x2, float y2, bool filled)
{
    end_strip();
    if (filled) {
        // All four vertices take texture coordinate (0.125, 0.25), the middle of the across range
        // the segments span (-0.125 to 0.375) at their body's t.
        OGL_indexed_reservation out = m_context->begin_indexed(gfx_primitive_type::triangles, 4, 6);
        const float corners[4][2] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
        float* v = out.vertices;
        for (const auto& corner : corners) {
            *v++ = corner[0];
            *v++ = corner[1];
            for (float c : m_color)
                *v++ = c;
            *v++ = 0.125f;
            *v++ = 0.25f;
        }
        const auto base = static_cast<std::uint32_t>(out.base_vertex);
        std::uint32_t* index = out.indices;
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            *index++ = base + k;
        m_context->end_indexed(0, 0);
        return;
    }
    // Points 0 to 3 are in their ring slots 0 to 3. Adding the fourth drew
    // side 1-2; the closed loop adds the other sides with both neighbours.
    add_point(x1, y1);
    add_point(x1, y2);
    add_point(x2, y2);
    add_point(x2, y1);
    // Equal coordinates collapse points: x1 == x2 leaves three with the third equal to the first,
    // y1 == y2 leaves two, and both equal leave one, which draws nothing.
    const int n = m_count;
    if (n == 2) {
        emit_segment(nullptr, recent(0), recent(1), nullptr);
    } else if (n == 3) {
        // Three points close into a triangle, each side taking the remaining point as both
        // neighbours.
        for (int k = 0; k < 3; ++k)
            emit_segment(&recent((k + 2) % 3), recent(k), recent((k + 1) % 3), &recent((k + 2) % 3));
    } else if (n == 4) {
        // Side 1-2 was drawn when the fourth point was added; these add 0-1, 2-3 and 3-0.
        emit_segment(&recent(3), recent(0), recent(1), &recent(2));
        emit_segment(&recent(1), recent(2), recent(3), &recent(0));
        emit_segment(&recent(2), recent(3), recent(0), &recent(1));
    }
    // The count is reset directly, since end_strip would draw the open ends again.
    m_count = 0;
}

void gui_line_painter::finish()
{
    end_strip();
    gui_restore_draw_mode(*m_context);
}

void gui_line_painter::emit_segment(const point* before, const point& from, const point& to, const point* after)
{
    const float h = m_half_width;
    float e = to.x - from.x, f = to.y - from.y;
    const float length = std::sqrt(e * e + f * f);
    // A zero-length segment keeps e and f at 0, so every vertex falls on the point and there is no
    // division by zero.
    if (length > 0.0f) {
        e /= length;
        f /= length;
    }
    // The normal is the direction turned clockwise by 90 degrees; u is -0.125 on its side and
    // 0.375 on the other.
    const float nx = f, ny = -e;
    // Each pair is two vertices across the line; 2 to 4 pairs give 1 to 3 quads of 6 indices, so a
    // segment with both neighbours writes 8 vertices and 18 indices.
    const int pairs = 2 + (before ? 1 : 0) + (after ? 1 : 0);
    OGL_indexed_reservation out =
            m_context->begin_indexed(gfx_primitive_type::triangles, 2 * pairs, 6 * (pairs - 1));
    float* v = out.vertices;
    auto vertex = [&v](float x, float y, const point& colour, float u, float t) {
        *v++ = x;
        *v++ = y;
        *v++ = colour.r;
        *v++ = colour.g;
        *v++ = colour.b;
        *v++ = colour.a;
        *v++ = u;
        *v++ = t;
    };
    // Only the neighbour's presence is used: a cap reaches h along this segment's own direction,
    // with t at -0.25 for the before cap, 0.25 along the body and 0.75 for the after cap.
    if (before) {
        vertex(from.x - h * e + h * nx, from.y - h * f + h * ny, from, -0.125f, -0.25f);
        vertex(from.x - h * e - h * nx, from.y - h * f - h * ny, from, 0.375f, -0.25f);
    }
    // Body vertices take their endpoint's colour, so colour is interpolated along the segment.
    vertex(from.x + h * nx, from.y + h * ny, from, -0.125f, 0.25f);
    vertex(from.x - h * nx, from.y - h * ny, from, 0.375f, 0.25f);
    vertex(to.x + h * nx, to.y + h * ny, to, -0.125f, 0.25f);
    vertex(to.x - h * nx, to.y - h * ny, to, 0.375f, 0.25f);
    if (after) {
        vertex(to.x + h * e + h * nx, to.y + h * f + h * ny, to, -0.125f, 0.75f);
        vertex(to.x + h * e - h * nx, to.y + h * f - h * ny, to, 0.375f, 0.75f);
    }
    const auto base = static_cast<std::uint32_t>(out.base_vertex);
    std::uint32_t* index = out.indices;
    for (std::uint32_t q = 0; q + 1 < static_cast<std::uint32_t>(pairs); ++q)
        for (std::uint32_t k : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q, 2 * q + 3, 2 * q + 2})
            *index++ = base + k;
    m_context->end_indexed(0, 0);
}

void gui_restore_draw_mode(OGL_draw_context& context) { context.set_vertex_format(OGL_format_position2_texcoord2); }
