/*
 * Computes the 4 x 4 vertex grid of one cell of an image sheet and draws it as nine textured
 * quads, plus background and focus-frame helpers that feed the same path. gui_slice_image_cell
 * finds the cell's texture range inset by the sheet's padding, its natural GUI size, and the drawn
 * size after any fit. It then lays out each axis with slice_axis and grows the outer edges by the
 * padding. gui_draw_sliced_image looks the image up, binds its texture and colour, and writes 16
 * vertices and 54 indices in one indexed draw. gui_background_image_covers repeats the draw's
 * lookup and slicing to decide whether a background hides what lies under it.
 */
#include "core/GUI/gui_sliced_image.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/TEX_obj.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int plain_image_colour = 51;

// These are the two modes whose drawn size follows the rectangle rather than the cell.
bool spans(int mode) { return mode == gui_slice_nine || mode == gui_slice_stretch; }

// std::round takes halves away from zero: 10.5 gives 11 and -10.5 gives -11.
float round_half_away(float value) { return std::round(value); }

struct axis {
    float start;               // x0 or y0
    std::array<float, 4> edge; // x0..x3
    std::array<float, 4> tex;  // u0..u3
};

// One direction of the slicing: `cell` is the cell's own size in GUI units,
// `drawn` the size drawn, [t0, t1] the cell's texture range.
axis slice_axis(int mode, float cell, float drawn, int rect_start, int rect_size, float t0, float t1)
{
    // Nine-slice corners are a third of the cell's own size, so they keep that size however large
    // the rectangle is. For cell 32 and drawn 100, side is round(10.67) = 11 and middle is 78. The
    // other modes split the drawn size itself into thirds.
    const float side = round_half_away((mode == gui_slice_nine ? cell : drawn) / 3.0f);
    const float middle = drawn - 2.0f * side;
    int start = rect_start;
    // End mode aligns the far edge: rect 100 and drawn 32 start at +68. Centred, nine and stretch
    // modes take floor of half the slack: (100 - 32) / 2 = 34. Negative slack floors downward, so
    // -1.5 becomes -2.
    if (mode == gui_slice_end)
        start = rect_start + static_cast<int>(static_cast<float>(rect_size) - drawn);
    else if (mode != gui_slice_start)
        start = rect_start + static_cast<int>(std::floor((static_cast<float>(rect_size) - drawn) * 0.5f));
    axis out;
    out.start = static_cast<float>(start);
    out.edge = {out.start, out.start + side, out.start + side + middle, out.start + side + middle + side};
    const float span = mode == gui_slice_stretch ? drawn : cell;
    // A zero span would divide by zero, so every coordinate collapses to the middle of the range
    // instead.
    if (span == 0.0f) {
        out.tex.fill((t0 + t1) * 0.5f);
    } else {
        // Nine-slice measures offsets against the cell size, so the corners sample exactly their
        // own texels. For cell 32 and side 11 the offsets are 0, 11, 21 and 32. The clamp keeps
        // results inside the range whichever way round t0 and t1 lie.
        const std::array<float, 4> offsets{0.0f, side, span - side, span};
        for (std::size_t k = 0; k < 4; ++k)
            out.tex[k] = std::clamp(t0 + (t1 - t0) / span * offsets[k], std::min(t0, t1), std::max(t0, t1));
    }
    return out;
}

} // namespace

gui_sliced_geometry gui_slice_image_cell(const gui_image_entry& entry, const gui_rect& rect, const gui_image_cell& cell,
                                         int horizontal_mode, int vertical_mode, int fit_mode)
{
    const float W = static_cast<float>(entry.pixel_width), H = static_cast<float>(entry.pixel_height);
    const int p = entry.cell_padding;
    const float across = static_cast<float>(std::max(1, cell.across));
    const float down = static_cast<float>(std::max(1, cell.down));
    // The padded texture is taken to be W + 2p per cell across. For W 64, 2 cells and p 4: pu = 4
    // / (16 + 64) = 0.05.
    const float pu = static_cast<float>(p) / (2.0f * static_cast<float>(p) * across + W);
    const float pv = static_cast<float>(p) / (2.0f * static_cast<float>(p) * down + H);
    // Column c of n covers c/n to (c+1)/n, inset by the padding at each end. Continuing the
    // example, column 1 runs from 0.55 to 0.95.
    const float u0 = static_cast<float>(cell.column) / across + pu;
    const float u1 = static_cast<float>(cell.column + 1) / across - pu;
    const float v0 = static_cast<float>(cell.row) / down + pv;
    const float v1 = static_cast<float>(cell.row + 1) / down - pv;

    // The cell's GUI size is its pixel share, rounded, over the scale: 64 pixels across 2 cells at
    // scale 2 gives 16.
    const float cw = round_half_away(W / across) / entry.scale;
    const float ch = round_half_away(H / down) / entry.scale;
    const int rect_w = rect.right - rect.left, rect_h = rect.top - rect.bottom;
    float dw = spans(horizontal_mode) ? static_cast<float>(rect_w) : cw;
    float dh = spans(vertical_mode) ? static_cast<float>(rect_h) : ch;

    const bool fits = fit_mode == gui_fit_inside || fit_mode == gui_fit_cover;
    // A fit needs both axes to follow the rectangle, positive sheet sizes, and a nonzero rect
    // height, since a and r are both ratios.
    if (spans(horizontal_mode) && spans(vertical_mode) && fits && H > 0.0f && W > 0.0f && rect_h != 0) {
        const float a = (W / across) / (H / down);
        const float r = static_cast<float>(rect_w) / static_cast<float>(rect_h);
        const float w = static_cast<float>(rect_w), h = static_cast<float>(rect_h);
        // With equal aspects, h * a equals w and w / a equals h, so the rectangle is filled
        // exactly.
        if (r == a) {
            dw = h * a;
            dh = w / a;
        } else if ((fit_mode == gui_fit_inside) == (r < a)) {
            dw = w;
            dh = w / a;
        } else {
            dw = h * a;
            dh = h;
        }
    }

    const axis x = slice_axis(horizontal_mode, cw, dw, rect.left, rect_w, u0, u1);
    const axis y = slice_axis(vertical_mode, ch, dh, rect.bottom, rect_h, v0, v1);
    gui_sliced_geometry out{x.edge, y.edge, x.tex, y.tex};
    const float pf = static_cast<float>(p);
    // The shadow margin is added outside the rectangle in GUI units, using the pixel padding as
    // is, and in texture units by pu and pv.
    out.x[0] -= pf;
    out.x[3] += pf;
    out.y[0] -= pf;
    out.y[3] += pf;
    out.u[0] -= pu;
    out.u[3] += pu;
    out.v[0] -= pv;
    out.v[3] += pv;
    return out;
}

void gui_draw_sliced_image(OGL_draw_context& context, const std::string& name, int left, int bottom, int right,
                           int top, int column, int row, int cells_across, int cells_down, int horizontal_mode,
                           int vertical_mode, int fit_mode, int color_id, float alpha, int load_type)
{
    // Unlike the size and cell-rect paths, every miss is reported here.
    const gui_image_entry* entry = gui_get_image(name, cells_across, cells_down, gui_report_always, load_type);
    // A padded sheet that could not be read has no texture: nothing shows.
    if (!entry || !entry->texture)
        return;
    const gui_sliced_geometry g = gui_slice_image_cell(*entry, {left, bottom, right, top},
                                                       {column, row, cells_across, cells_down}, horizontal_mode,
                                                       vertical_mode, fit_mode);
    context.bind_texture(entry->texture);
    context.set_color_index(color_id, alpha);
    // The 4 x 4 grid has 16 vertices; 9 quads x 2 triangles x 3 indices make 54.
    constexpr int vertices = 16, indices = 54;
    OGL_indexed_reservation out = context.begin_indexed(gfx_primitive_type::triangles, vertices, indices);
    float* v = out.vertices;
    // Rows run along y and columns along x, each vertex holding x, y, u, v, so grid point (i, j)
    // is vertex 4j + i.
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t i = 0; i < 4; ++i) {
            *v++ = g.x[i];
            *v++ = g.y[j];
            *v++ = g.u[i];
            *v++ = g.v[j];
        }
    std::uint32_t* index = out.indices;
    const auto base = static_cast<std::uint32_t>(out.base_vertex);
    // k is each quad's lower-left vertex. Skipping 3, 7 and 11 keeps quads from wrapping from a
    // row's last column into the next row.
    for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) {
        for (std::uint32_t corner : {k + 1, k, k + 4, k + 1, k + 4, k + 5})
            *index++ = corner + base;
    }
    context.end_indexed(0, 0);
}

namespace {

// The slicing of a gui_bkgnd_* mode; false for a mode that draws nothing.
bool background_slicing(int background_mode, int& horizontal, int& vertical, int& fit)
{
    // Only zoom sets a fit, so fit is reset here for every other mode.
    fit = gui_fit_none;
    switch (background_mode) {
    // Stretch x nine-slices across and keeps the cell's own height, centred.
    case gui_bkgnd_stretch_x:
        horizontal = gui_slice_nine, vertical = gui_slice_centre;
        return true;
    case gui_bkgnd_stretch_y:
        horizontal = gui_slice_centre, vertical = gui_slice_nine;
        return true;
    case gui_bkgnd_stretch_xy:
        horizontal = vertical = gui_slice_nine;
        return true;
    case gui_bkgnd_flood:
        horizontal = vertical = gui_slice_stretch;
        return true;
    case gui_bkgnd_zoom:
        horizontal = vertical = gui_slice_stretch;
        fit = gui_fit_cover;
        return true;
    default:
        return false;
    }
}

bool ascending(const std::array<float, 4>& edges)
{
    return edges[0] <= edges[1] && edges[1] <= edges[2] && edges[2] <= edges[3];
}

} // namespace

void gui_draw_background_image(OGL_draw_context& context, const std::string& name, int background_mode, int left,
                               int bottom, int right, int top, float alpha)
{
    int h = 0, v = 0, fit = gui_fit_none;
    // An empty name or a mode that draws nothing returns before the lookup, so nothing is
    // reported.
    if (name.empty() || !background_slicing(background_mode, h, v, fit))
        return;
    // Draws cell (0, 0) of a 1 x 1 sheet in colour 51 with load type 0.
    gui_draw_sliced_image(context, name, left, bottom, right, top, 0, 0, 1, 1, h, v, fit, plain_image_colour, alpha, 0);
}

bool gui_background_image_covers(const std::string& name, int background_mode, const gui_rect& rect, float alpha,
                                 const gui_rect& area)
{
    int h = 0, v = 0, fit = gui_fit_none;
    // !(alpha >= 1.0f) also rejects NaN. Only flood and zoom stretch both axes as a whole.
    if (name.empty() || !(alpha >= 1.0f) || !background_slicing(background_mode, h, v, fit) ||
        h != gui_slice_stretch || v != gui_slice_stretch || gui_rect_is_empty(area))
        return false;
    // The lookup the draw makes; nothing is reported here that the draw would not report.
    const gui_image_entry* entry = gui_get_image(name, 1, 1, gui_report_log_only, 0);
    if (!entry || !entry->texture || !entry->texture->is_opaque())
        return false;
    // The draw's own geometry: its outer edges span the area and its inner
    // ones keep their order, so that its nine quads tile it without a gap.
    const gui_sliced_geometry g = gui_slice_image_cell(*entry, rect, {}, h, v, fit);
    if (!ascending(g.x) || !ascending(g.y))
        return false;
    // Zoom's cover fit can reach past rect, so the outer edges are tested against the area rather
    // than against rect.
    return g.x[0] <= static_cast<float>(area.left) && g.x[3] >= static_cast<float>(area.right) &&
           g.y[0] <= static_cast<float>(area.bottom) && g.y[3] >= static_cast<float>(area.top);
}

void gui_draw_image_around(OGL_draw_context& context, const gui_rect& rect, const std::string& image_name,
                           const gui_image_cell& cell, int margin)
{
    if (image_name.empty())
        return;
    // A margin of 0 or less is taken as 2.
    const int m = margin <= 0 ? 2 : margin;
    gui_rect grown{rect.left - m, rect.bottom - m, rect.right + m, rect.top + m};
    // Without any window or target the desktop is left as given: no limit.
    gui_rect desktop = grown;
    wmgr_total_desktop_bounds(desktop);
    // Each side is kept within the desktop: a rect left edge of 0 with margin 2 gives -2, which is
    // raised back to a desktop left edge of 0.
    grown = {std::max(grown.left, desktop.left), std::max(grown.bottom, desktop.bottom),
             std::min(grown.right, desktop.right), std::min(grown.top, desktop.top)};
    gui_draw_sliced_image(context, image_name, grown.left, grown.bottom, grown.right, grown.top, cell.column, cell.row,
                          cell.across, cell.down, gui_slice_nine, gui_slice_nine, gui_fit_none, plain_image_colour,
                          1.0f, 0);
}

void gui_draw_focus_image(OGL_draw_context& context, gui_widget* widget, const std::string& image_name)
{
    // A null widget, an empty name or a widget without focus draws nothing.
    if (!widget || image_name.empty() || !widget->has_focus())
        return;
    gui_draw_image_around(context, widget->rect(), image_name, {}, 2);
}
