#pragma once
// The widgets' one way to the interface's image sheets: an image's GUI size,
// its texture, the rectangle one of its cells fills inside a rectangle, and
// the sliced drawing of that cell. The calls below answer from the image
// cache (gui_image_cache.h, gui_sliced_image.h); a GPU-free test that chooses
// its own image sizes sets an interface of its own in its place. A missing
// image is size 0, fills nothing and draws nothing.
// Main thread only.
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_rect.h"

#include <string>

class OGL_draw_context;
class TEX_obj;

// One cell of an image drawn into a rectangle: the modes are those of the
// sliced drawing (0 left/bottom, 1 centred, 2 right/top, 3 nine-slice, 4
// stretched), fit 0 none, 1 inside, 2 cover; the load type selects the
// texture's flags (gui_get_image).
struct gui_sliced_image {
    std::string name;
    gui_rect rect;
    int column = 0, row = 0, across = 1, down = 1;
    int horizontal_mode = 1, vertical_mode = 1, fit = 0;
    int colour = 51;
    float alpha = 1.0f;
    int load_type = 0;
};

// Cell (0, 0) of a 1 x 1 sheet over the rectangle by the two modes, in
// colour 51 at full alpha.
inline gui_sliced_image gui_skin_image_over(const std::string& name, const gui_rect& rect, int horizontal_mode,
                                            int vertical_mode)
{
    gui_sliced_image image;
    image.name = name;
    image.rect = rect;
    image.horizontal_mode = horizontal_mode;
    image.vertical_mode = vertical_mode;
    return image;
}

class gui_skin_images {
public:
    virtual ~gui_skin_images() = default;
    // The GUI size of the whole image (not of one cell); 0 when missing. A
    // missing name is reported by the image cache's report level.
    virtual int width(const std::string& name, int across, int down, int load_type, int report_level) = 0;
    virtual int height(const std::string& name, int across, int down, int load_type, int report_level) = 0;
    // The image's texture; null when missing.
    virtual TEX_obj* texture(const std::string& name) = 0;
    // The rectangle the cell fills inside image.rect (the shadow margin of a
    // padded sheet left out); all 0 when missing.
    virtual gui_rect cell_rect(const gui_sliced_image& image) = 0;
    virtual void draw(OGL_draw_context& context, const gui_sliced_image& image) = 0;
};

// The test's answer in place of the image cache, or null (not owned).
void gui_set_skin_images(gui_skin_images* images);
gui_skin_images* gui_get_skin_images();

// The calls the widgets make. Sizes report a missing name once, in the log,
// unless the caller asks for another report level.
int gui_skin_image_width(const std::string& name, int across = 1, int down = 1, int load_type = 0,
                         int report_level = gui_report_log_only);
int gui_skin_image_height(const std::string& name, int across = 1, int down = 1, int load_type = 0,
                          int report_level = gui_report_log_only);
TEX_obj* gui_skin_image_texture(const std::string& name);
gui_rect gui_skin_image_cell_rect(const gui_sliced_image& image);
void gui_draw_skin_image(OGL_draw_context& context, const gui_sliced_image& image);
