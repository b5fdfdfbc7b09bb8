/*
 * Reads the eight interface colours from the palette image once, on first use, and keeps them in a
 * function-local static. gui_set_palette_colour copies one of them into the GUI colour table.
 * gui_draw_palette_rect instead samples the colour straight from the palette's texture. The
 * white-quad helpers draw flat rectangles in the context's current colour.
 */
#include "core/GUI/gui_palette.h"

#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/TEX_image_file.h"

#include <algorithm>

namespace {

using palette = std::array<std::array<float, 3>, gui_palette_colour_count>;

palette read_palette()
{
    palette colours{};
    TEX_pixel_destination pixels;
    TEX_image_desc desc;
    // Any failure to read, or an image narrower than 2 pixels, leaves every colour black.
    if (!TEX_read_image_file("RESOURCE:palette.png", pixels, gfx_render_surface_format::rgb8, 0, 0, desc) ||
        !pixels.data() || desc.width < 2 || desc.height < 1)
        return colours;
    // Each row's stride includes the reader's row padding.
    const std::size_t row_bytes = static_cast<std::size_t>(desc.width) * 3 + static_cast<std::size_t>(desc.row_padding);
    for (int j = 0; j < gui_palette_colour_count; ++j) {
        // Rows count from the bottom of the image, as the readers give them.
        const int y = std::min(desc.height / 16 + j * (desc.height / 8), desc.height - 1);
        // Each colour is taken from the column two pixels in from the right edge.
        const std::uint8_t* p = pixels.data() + row_bytes * static_cast<std::size_t>(y) +
                                static_cast<std::size_t>(desc.width - 2) * 3;
        for (std::size_t c = 0; c < 3; ++c)
            colours[static_cast<std::size_t>(j)][c] = static_cast<float>(p[c]) / 255.0f;
    }
    return colours;
}

} // namespace

const palette& gui_palette_colours()
{
    // Read once on the first call; a failed read is not retried.
    static const palette colours = read_palette();
    return colours;
}

void gui_set_palette_colour(int index)
{
    if (index < 0 || index >= gui_palette_colour_count)
        return;
    const auto& c = gui_palette_colours()[static_cast<std::size_t>(index)];
    OGL_palette_set_color(gui_palette_table_entry, c[0], c[1], c[2]);
}

void gui_draw_palette_rect(OGL_draw_context& context, int index, int left, int bottom, int right, int top)
{
    const gui_image_entry* entry = gui_get_image("palette.png", 1, 1, gui_report_always, 0);
    if (!entry)
        return;
    context.bind_texture(entry->texture);
    context.set_color(1.0f, 1.0f, 1.0f, 1.0f);
    const float u = 0.875f;
    // The centre of band `index` in texture space: index 3 gives 0.4375. The clamp makes an
    // out-of-range index sample an edge band.
    const float v = std::clamp((static_cast<float>(index) + 0.5f) * 0.125f, 0.0f, 1.0f);
    float* out = context.begin_vertices(gfx_primitive_type::triangle_strip, 4);
    // Strip order: bottom-left, top-left, bottom-right, top-right; each vertex is x, y, u, v.
    const float corners[4][2] = {{static_cast<float>(left), static_cast<float>(bottom)},
                                 {static_cast<float>(left), static_cast<float>(top)},
                                 {static_cast<float>(right), static_cast<float>(bottom)},
                                 {static_cast<float>(right), static_cast<float>(top)}};
    for (const auto& corner : corners) {
        *out++ = corner[0];
        *out++ = corner[1];
        *out++ = u;
        *out++ = v;
    }
    context.end_vertices(0);
}

void gui_draw_white_quad(OGL_draw_context& context, const gui_rect& r)
{
    context.bind_white_texture();
    // One strip in the winding the 2D pipelines keep (the other is culled).
    const float l = static_cast<float>(r.left), b = static_cast<float>(r.bottom);
    const float right = static_cast<float>(r.right), t = static_cast<float>(r.top);
    // Every vertex reads texture coordinate 0,0 of the white texture, so only the current colour
    // shows.
    const float strip[16] = {l, b, 0, 0, l, t, 0, 0, right, b, 0, 0, right, t, 0, 0};
    std::copy(std::begin(strip), std::end(strip), context.begin_vertices(gfx_primitive_type::triangle_strip, 4));
    context.end_vertices(0);
}

void gui_fill_rect_rgba(OGL_draw_context& context, const gui_rect& r, float red, float green, float blue, float alpha)
{
    // The colour must be set before the quad, which draws in whatever colour is current.
    context.set_color(red, green, blue, alpha);
    gui_draw_white_quad(context, r);
}
