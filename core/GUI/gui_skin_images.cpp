/*
 * Routes each skin image query either to a gui_skin_images object that a test has installed or to
 * the image cache and the sliced-image code. Every call checks a file-local pointer set by
 * gui_set_skin_images. When it is null, sizes come from the cache entry's pixel size divided by
 * its scale, textures come from the entry, and cell rectangles and drawing go through the slicing
 * functions. An empty name returns early, before either path is asked.
 */
#include "core/GUI/gui_skin_images.h"

#include "core/GUI/gui_sliced_image.h"

namespace {

// Set by tests that choose image sizes; the image cache answers otherwise.
gui_skin_images* skin_images = nullptr;

// Skin images the widgets name are reported once in the log when missing.
constexpr int report_level = gui_report_log_only;

// The GUI size of the entry's whole sheet (pixels / scale, truncated).
int gui_size(int pixels, float scale) { return static_cast<int>(static_cast<float>(pixels) / scale); }

} // namespace

// The pointer is not owned. Installing null sends every later call back to the image cache.
void gui_set_skin_images(gui_skin_images* images) { skin_images = images; }

gui_skin_images* gui_get_skin_images() { return skin_images; }

int gui_skin_image_width(const std::string& name, int across, int down, int load_type, int report)
{
    // An empty name answers 0 without asking the installed object or the cache, so nothing is
    // reported for it.
    if (name.empty())
        return 0;
    if (skin_images)
        return skin_images->width(name, across, down, load_type, report);
    // The cache lookup takes the report level before the load type, the reverse of this function's
    // own parameter order.
    const gui_image_entry* entry = gui_get_image(name, across, down, report, load_type);
    // The size is truncated: a 96 pixel sheet at scale 2 gives 48, and a 100 pixel sheet at scale
    // 1.5 gives 66.
    return entry ? gui_size(entry->pixel_width, entry->scale) : 0;
}

int gui_skin_image_height(const std::string& name, int across, int down, int load_type, int report)
{
    if (name.empty())
        return 0;
    if (skin_images)
        return skin_images->height(name, across, down, load_type, report);
    const gui_image_entry* entry = gui_get_image(name, across, down, report, load_type);
    return entry ? gui_size(entry->pixel_height, entry->scale) : 0;
}

TEX_obj* gui_skin_image_texture(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (skin_images)
        return skin_images->texture(name);
    // Textures are always looked up as a 1 x 1 sheet with load type 0, whatever cell layout the
    // widgets draw with.
    gui_image_entry* entry = gui_get_image(name, 1, 1, report_level, 0);
    return entry ? entry->texture : nullptr;
}

gui_rect gui_skin_image_cell_rect(const gui_sliced_image& image)
{
    if (image.name.empty())
        return {};
    if (skin_images)
        return skin_images->cell_rect(image);
    const gui_image_entry* entry = gui_get_image(image.name, image.across, image.down, report_level, image.load_type);
    if (!entry)
        return {};
    // This is the same slicing the draw performs, so the rectangle matches where the pixels land.
    // Its outer edges x[0] and x[3] include the padding grown outward.
    const gui_sliced_geometry g =
            gui_slice_image_cell(*entry, image.rect, {image.column, image.row, image.across, image.down},
                                 image.horizontal_mode, image.vertical_mode, image.fit);
    // The cell itself, without a padded sheet's shadow margin.
    const float p = static_cast<float>(entry->cell_padding);
    // Removing the padding undoes the outward growth. With padding 4, outer edges 6 and 54 give a
    // cell from 10 to 50.
    return {static_cast<int>(g.x[0] + p), static_cast<int>(g.y[0] + p), static_cast<int>(g.x[3] - p),
            static_cast<int>(g.y[3] - p)};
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
    // This path looks the image up again inside gui_draw_sliced_image, which reports a missing
    // name every time.
    gui_draw_sliced_image(context, image.name, r.left, r.bottom, r.right, r.top, image.column, image.row,
                          image.across, image.down, image.horizontal_mode, image.vertical_mode, image.fit,
                          image.colour, image.alpha, image.load_type);
}
