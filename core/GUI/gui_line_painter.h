#pragma once
// Thick anti-aliased lines, polylines and rectangle outlines in the 2D draw
// context: each segment is a strip of quads across the "aa-lines" texture,
// whose coverage falls off toward the quads' long edges; a segment with a
// neighbour gets a cap quad reaching half a width past the shared point, so
// that joined segments meet without a gap.
//
//     context.bind_texture(tman().builtin("aa-lines"));
//     context.set_vertex_format(gui_line_painter::vertex_format);
//     gui_line_painter painter(context);
//     painter.set_color(1, 1, 1, 1);
//     painter.add_point(0, 0); painter.add_point(10, 0); painter.add_point(10, 10);
//     painter.finish(); // the last strip, and the context's own vertex format again
//
// Lives on the stack of one drawing routine; main thread only.
#include "core/OGL/OGL_imm_batch.h"

#include <array>

class OGL_draw_context;

class gui_line_painter {
public:
    // Position 2, colour 4, texture coordinate 2.
    static constexpr OGL_vertex_format vertex_format = OGL_make_vertex_format(2, 0, 4, 2, 0);

    struct point {
        float x = 0, y = 0;
        float r = 1, g = 1, b = 1, a = 1;
    };

    explicit gui_line_painter(OGL_draw_context& context) : m_context(&context) {}

    // The colour of the points and rectangles added next.
    void set_color(float r, float g, float b, float a) { m_color = {r, g, b, a}; }
    // Vertices lie this far on each side of the line.
    void set_half_width(float half_width) { m_half_width = half_width; }
    // Multiplies the alpha of the points and single lines added next.
    void set_alpha_factor(float factor) { m_alpha_factor = factor; }

    // Extends the open strip; a point equal to the last one is ignored.
    void add_point(float x, float y);
    // Draws what the open strip has not drawn yet and starts a new one.
    void end_strip();
    // One segment on its own (ends the open strip first).
    void draw_line(float x1, float y1, float x2, float y2);
    // Filled: two triangles in the colour (its alpha not scaled by the
    // factor); else the four sides as a closed, joined outline.
    void draw_rect(float x1, float y1, float x2, float y2, bool filled);
    // Ends the open strip and selects the context's default vertex format.
    void finish();

    // The quads of one segment from A to B; a neighbour before A or after B
    // adds the cap quad on that side.
    void emit_segment(const point* before, const point& from, const point& to, const point* after);

    int point_count() const { return m_count; }

private:
    point make_point(float x, float y) const;
    const point& recent(int index) const { return m_recent[static_cast<std::size_t>(index % 4)]; }
    const point& stored(int index) const { return index < 3 ? m_first[static_cast<std::size_t>(index)] : recent(index); }

    OGL_draw_context* m_context;
    std::array<float, 4> m_color{1, 1, 1, 1};
    float m_half_width = 1.0f;
    float m_alpha_factor = 1.0f;
    int m_count = 0;
    std::array<point, 3> m_first{};
    std::array<point, 4> m_recent{};
};

// Selects the context's default vertex format (a painting scope left early).
void gui_restore_draw_mode(OGL_draw_context& context);
