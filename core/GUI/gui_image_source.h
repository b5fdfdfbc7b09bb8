#pragma once
// What the text boxes and buttons take of the interface's image sheets: the
// size of a sheet by name, and drawing one cell of it into a rectangle
// (placed by horizontal and vertical modes and a fit mode) together with the
// rectangle that drawing fills. The toolkit's image cache answers unless a
// test sets a source of its own.
// Main thread only.
#include "core/GUI/gui_rect.h"

#include <string>

class OGL_draw_context;

// One cell of a sheet drawn into a rectangle.
struct gui_image_source_cell {
    std::string name;
    int column = 0, row = 0;
    int columns = 1, rows = 1;
    int horizontal_mode = 0; // 0 left, 1 centred, 3 nine-slice, 4 stretched whole
    int vertical_mode = 0;
    int fit = 0;             // 0 none, 1 aspect kept inside the rectangle, 2 aspect kept covering it
    int load_type = 0;
};

class gui_image_source {
public:
    virtual ~gui_image_source() = default;
    // The whole sheet's size in logical pixels (pixels / density, truncated);
    // false when the image is missing.
    virtual bool image_size(const std::string& name, int load_type, int& width, int& height) = 0;
    // The rectangle the cell fills inside the rectangle (all 0 when missing).
    virtual gui_rect cell_rect(const gui_image_source_cell& cell, const gui_rect& rect) = 0;
    virtual void draw_cell(OGL_draw_context& context, const gui_image_source_cell& cell, const gui_rect& rect, int color,
                           float alpha) = 0;
};

// The process's image source: the one set, else the image cache (never null).
gui_image_source* gui_get_image_source();
// Null puts the image cache back.
void gui_set_image_source(gui_image_source* source);
