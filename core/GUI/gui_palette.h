#pragma once
// The interface palette: eight colours read once from the embedded
// "palette.png" (eight horizontal bands, band 0 at the bottom), for tables'
// selections and the placards' text. gui_set_palette_colour puts one of them
// into entry 89 of the GUI colour table, which text then names.
// Main thread only.
#include "core/GUI/gui_rect.h"

#include <array>

class OGL_draw_context;

constexpr int gui_palette_colour_count = 8;
constexpr int gui_palette_table_entry = 89;

// The eight colours (0 to 1), read on first use; black where the image could
// not be read.
const std::array<std::array<float, 3>, gui_palette_colour_count>& gui_palette_colours();
// Colour-table entry 89 := palette colour `index` (0-7; other indexes change nothing).
void gui_set_palette_colour(int index);
// A rectangle filled with palette colour `index`, sampled from the palette's
// texture.
void gui_draw_palette_rect(OGL_draw_context& context, int index, int left, int bottom, int right, int top);
// The rectangle filled with the context's current colour over the white texture.
void gui_draw_white_quad(OGL_draw_context& context, const gui_rect& rect);
// A rectangle filled with a plain colour (0 to 1) over the white texture.
void gui_fill_rect_rgba(OGL_draw_context& context, const gui_rect& rect, float red, float green, float blue,
                        float alpha);
