#include "core/GUI/gui_skin_images.h"

namespace {

gui_skin_images* skin_images = nullptr;

} // namespace

void gui_set_skin_images(gui_skin_images* images) { skin_images = images; }

gui_skin_images* gui_get_skin_images() { return skin_images; }

int gui_skin_image_width(const std::string& name, int across, int down)
{
    return skin_images && !name.empty() ? skin_images->width(name, across, down) : 0;
}

int gui_skin_image_height(const std::string& name, int across, int down)
{
    return skin_images && !name.empty() ? skin_images->height(name, across, down) : 0;
}

TEX_obj* gui_skin_image_texture(const std::string& name)
{
    return skin_images && !name.empty() ? skin_images->texture(name) : nullptr;
}

void gui_draw_skin_image(OGL_draw_context& context, const gui_sliced_image& image)
{
    if (skin_images && !image.name.empty())
        skin_images->draw(context, image);
}
