#pragma once
// Drawing one cell of an image sheet into a rectangle: at the cell's own size
// (left, centred or right; bottom, centred or top), nine-sliced (the corner
// thirds of the cell keep their size, the rest stretches) or stretched as a
// whole, optionally keeping the cell's aspect inside (fit 1) or over (fit 2)
// the rectangle. A padded sheet's shadow margin is drawn outside the
// rectangle. One indexed draw of 16 vertices; a missing image draws nothing
// (after its report). Also backgrounds by their gui_bkgnd_* mode and the
// focus image around a widget that holds the keyboard focus. The widgets'
// skin image calls (gui_skin_images.h) draw through these.
// Main thread only.
#include "core/GUI/gui_rect.h"

#include <array>
#include <cstdint>
#include <string>

class OGL_draw_context;
class gui_widget;
struct gui_image_entry;

// Horizontal and vertical modes.
enum : int {
    gui_slice_start = 0,   // left / bottom, at the cell's own size
    gui_slice_centre = 1,  // centred at the cell's own size
    gui_slice_end = 2,     // right / top, at the cell's own size
    gui_slice_nine = 3,    // nine-sliced over the rectangle
    gui_slice_stretch = 4, // stretched over the rectangle as a whole
};
// Fit modes (only when both modes are 3 or 4).
enum : int { gui_fit_none = 0, gui_fit_inside = 1, gui_fit_cover = 2 };

// Where the 4 x 4 vertex grid of a sliced cell lies: x and y of its columns
// and rows (the outer ones grown by the sheet's padding), and their texture
// coordinates.
struct gui_sliced_geometry {
    std::array<float, 4> x{}, y{}, u{}, v{};
};

struct gui_image_cell {
    int column = 0, row = 0, across = 1, down = 1;
};

gui_sliced_geometry gui_slice_image_cell(const gui_image_entry& entry, const gui_rect& rect, const gui_image_cell& cell,
                                         int horizontal_mode, int vertical_mode, int fit_mode);

void gui_draw_sliced_image(OGL_draw_context& context, const std::string& name, int left, int bottom, int right,
                           int top, int column, int row, int cells_across, int cells_down, int horizontal_mode,
                           int vertical_mode, int fit_mode, int color_id, float alpha, int load_type);

// Cell (0, 0) of a 1 x 1 sheet over the rectangle by the gui_bkgnd_* mode
// (stretch x, stretch y, stretch both, flood, zoom); nothing for an empty
// name or another mode.
void gui_draw_background_image(OGL_draw_context& context, const std::string& name, int background_mode, int left,
                               int bottom, int right, int top, float alpha);

// Whether gui_draw_background_image with these arguments paints every pixel
// of `area` opaquely, hiding whatever was drawn there before: the image is
// loaded and opaque (TEX_obj::is_opaque), the alpha is 1, and the mode
// stretches it as a whole (flood, zoom) over geometry that spans the area.
// Conservative: false whenever that cannot be shown.
bool gui_background_image_covers(const std::string& name, int background_mode, const gui_rect& rect, float alpha,
                                 const gui_rect& area);

// The widget's focus image nine-sliced over its rectangle grown by 2 on every
// side (each edge kept inside the whole desktop), when the widget holds the
// keyboard focus and the name is not empty.
void gui_draw_focus_image(OGL_draw_context& context, gui_widget* widget, const std::string& image_name);
// The same without the focus test, for a cell of the image and a margin
// (0 or less: 2).
void gui_draw_image_around(OGL_draw_context& context, const gui_rect& rect, const std::string& image_name,
                           const gui_image_cell& cell, int margin);
