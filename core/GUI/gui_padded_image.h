#pragma once
// The padded look of push-button sheets: every cell of the sheet moves into a
// margin of 7 transparent pixels, and a soft black drop shadow of the cell's
// shape, 2 pixels right of it and 3 rows lower, fills that margin. Segments
// of a toggle group leave the shadow off the side where they meet their
// neighbour, so that the group reads as one bar.
// Plain functions of pixel buffers; any thread.
#include <cstdint>
#include <string>
#include <vector>

constexpr int gui_padded_cell_margin = 7;

// Which margin of each cell stays clear of shadow.
enum class gui_join_side { none, left, right, both };

// True, with the side that joins, when the name is one of the padded sheets
// (compared exactly, as callers spell the name).
bool gui_is_padded_image_name(const std::string& name, gui_join_side& join);

struct gui_rgba_pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes; // 4 per pixel, rows in the image readers' order (bottom row first)
};

// The padded sheet of (width + 14 x across) x (height + 14 x down) pixels;
// `shadow_strength` (0 to 1) scales the shadow's alpha.
gui_rgba_pixels gui_pad_image_cells(const gui_rgba_pixels& sheet, int cells_across, int cells_down,
                                    float shadow_strength, gui_join_side join);
