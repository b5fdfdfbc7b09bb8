#include "core/GUI/gui_skin_images.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"

namespace {

// Set by tests that choose image sizes; the image cache answers otherwise.
gui_skin_images* skin_images = nullptr;

// Skin images the widgets name are reported once in the log when missing.
constexpr int report_level = gui_report_log_only;

} // namespace

void gui_set_skin_images(gui_skin_images* images) { skin_images = images; }

gui_skin_images* gui_get_skin_images() { return skin_images; }

int gui_skin_image_width(const std::string& name, int across, int down)
{
    if (name.empty())
        return 0;
    return skin_images ? skin_images->width(name, across, down) : gui_get_image_width(name, across, down, report_level);
}

int gui_skin_image_height(const std::string& name, int across, int down)
{
    if (name.empty())
        return 0;
    return skin_images ? skin_images->height(name, across, down)
                       : gui_get_image_height(name, across, down, report_level);
}

TEX_obj* gui_skin_image_texture(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (skin_images)
        return skin_images->texture(name);
    gui_image_entry* entry = gui_get_image(name, 1, 1, report_level, 0);
    return entry ? entry->texture : nullptr;
}

void gui_draw_skin_image(OGL_draw_context& context, const gui_sliced_image& image)
{
    if (image.name.empty())
        return;
    if (skin_images) {
        skin_images->draw(context, image);
        return;
    }
    const gui_rect& r = image.rect;
    gui_draw_sliced_image(context, image.name, r.left, r.bottom, r.right, r.top, image.column,
                          image.row, image.across, image.down, image.horizontal_mode, image.vertical_mode, image.fit,
                          image.colour, image.alpha, 0);
}
