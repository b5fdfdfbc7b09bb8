/*
 * Derives view descriptions from an image's description and builds views and mip trees on top of
 * them. gfx_texture_view_desc turns the requested format, usage, level and layer range into a view
 * description and fills the resolved range. The view constructor copies the image's native slots
 * and sampler, then replaces the copied description with the derived one. gfx_create_image_view
 * hands the request to the image's own create_view by kind, and the mip tree calls it once per
 * level.
 */
#include "core/gfx/gfx_texture_view.h"

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture.h"

#include <algorithm>
#include <bit>

namespace {

// Shifts right by `times`, with the size raised to at least 1 and the shift capped at 31 so it
// stays defined; the result is never below 1. Example: 100 halved 3 times is 12, and 5 halved 4
// times is 0, which becomes 1.
std::int32_t halved(std::int32_t size, std::uint32_t times)
{
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(size, 1)) >>
                                                               std::min<std::uint32_t>(times, 31)));
}

} // namespace

gfx_texture_desc gfx_texture_view_desc(const gfx_texture_desc& image, gfx_render_surface_format format,
                                       std::uint32_t base_mip, std::int32_t mip_count, std::uint32_t base_layer,
                                       std::int32_t layer_count, bool array, std::uint32_t usage,
                                       gfx_texture_view_range& range)
{
    gfx_texture_desc desc = image;
    if (format != gfx_render_surface_format::none)
        desc.format = format;
    if (usage != 0)
        desc.usage = usage;
    // A count of -1 keeps the image's mipmapped flag.
    if (mip_count == 0 || mip_count == 1)
        desc.mipmapped = 0;
    // A layer count of -1 becomes UINT32_MAX when made unsigned, so the view takes all of the
    // image's layers.
    desc.layers = std::min(static_cast<std::uint32_t>(layer_count), image.layers);
    desc.width = halved(image.width, base_mip);
    desc.height = halved(image.height, base_mip);
    desc.depth = halved(image.depth, base_mip);

    range.base_mip = base_mip;
    range.base_layer = base_layer;
    // -1 covers every level from base_mip: the whole image's level count, using the view's
    // mipmapped flag, minus base_mip, or 1 when not mipmapped.
    if (mip_count == -1) {
        gfx_texture_desc whole = image;
        whole.mipmapped = desc.mipmapped;
        range.mip_count = desc.mipmapped ? gfx_texture_level_count(whole) - base_mip : 1;
    } else {
        range.mip_count = static_cast<std::uint32_t>(mip_count);
    }
    // -1 counts faces for cubes: 6 for a cube and layers × 6 for a cube array, minus base_layer.
    // Example: a cube array of 2 layers with base_layer 3 gives 12 − 3 = 9.
    if (layer_count == -1) {
        std::uint32_t all = desc.layers;
        if (image.type == gfx_texture_cube)
            all = 6;
        else if (image.type == gfx_texture_cube_array)
            all = desc.layers * 6;
        range.layer_count = all - base_layer;
    } else {
        range.layer_count = static_cast<std::uint32_t>(layer_count);
    }

    // A single face of a cube becomes a 2D view even when `array` is set; otherwise array types
    // lose their array form unless `array` asks to keep it.
    const bool cube = desc.type == gfx_texture_cube || desc.type == gfx_texture_cube_array;
    if (cube && range.layer_count == 1) {
        desc.type = gfx_texture_2d;
    } else if (!array) {
        if (desc.type == gfx_texture_2d_array)
            desc.type = gfx_texture_2d;
        else if (desc.type == gfx_texture_2d_multisample_array)
            desc.type = gfx_texture_2d_multisample;
        else if (desc.type == gfx_texture_cube_array)
            desc.type = gfx_texture_cube;
    }
    return desc;
}

std::string gfx_swizzle_name(std::uint32_t swizzle)
{
    static constexpr char names[] = {'I', '1', '0', 'r', 'g', 'b', 'a'};
    std::string text(4, '?');
    for (int channel = 0; channel < 4; ++channel) {
        // Channel 0 reads the lowest byte. Example: 0x06050403 prints "rgba".
        std::uint32_t selector = (swizzle >> (8 * channel)) & 0xffu;
        if (selector < sizeof(names))
            text[channel] = names[selector];
    }
    return text;
}

gfx_texture_view::gfx_texture_view(gfx_bindable_image* image, gfx_render_surface_format format,
                                   std::uint32_t base_mip, std::int32_t mip_count, std::uint32_t base_layer,
                                   std::int32_t layer_count, bool array, std::uint32_t usage)
    : gfx_bindable_image(image->get_device(), image->get_name(), image, image->get_kind(), image->m_desc,
                         gfx_image_texture_view)
{
    // Takes a reference so the viewed image outlives the view.
    gfx_object::retain(image);
    m_texture = gfx_object_handle<gfx_bindable_image>(image);
    m_native_view = image->m_native_view;
    m_sampler = image->m_sampler;
    m_native_layout = image->m_native_layout;
    m_native_image = image->m_native_image;
    // Overwrites the description the base constructor copied from the image and fills m_range in
    // the same call.
    m_desc = gfx_texture_view_desc(image->m_desc, format, base_mip, mip_count, base_layer, layer_count, array, usage,
                                   m_range);
}

gfx_object_handle<gfx_texture_view> gfx_create_image_view(gfx_bindable_image* image, gfx_render_surface_format format,
                                                          std::uint32_t swizzle, std::uint32_t base_mip,
                                                          std::int32_t mip_count, std::uint32_t base_layer,
                                                          std::int32_t layer_count, bool array, std::uint32_t usage)
{
    // Views and other kinds have no create_view here, so they get a null handle.
    switch (image->get_image_kind()) {
    case gfx_image_texture:
        return static_cast<gfx_texture*>(image)->create_view(format, swizzle, base_mip, mip_count, base_layer,
                                                             layer_count, array, usage);
    case gfx_image_framebuffer_attachment:
        return static_cast<gfx_framebuffer_attachment*>(image)->create_view(format, swizzle, base_mip, mip_count,
                                                                            base_layer, layer_count, array, usage);
    default:
        return {};
    }
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_bindable_image* image, gfx_render_surface_format format,
                                           std::uint32_t base_layer, std::int32_t layer_count, bool array,
                                           std::uint32_t usage, std::uint32_t max_levels)
    : gfx_object(image->get_name()), m_texture(image)
{
    // bit_width of the larger side gives floor(log2) + 1 levels. Example: 256 × 100 gives
    // bit_width(256) = 9, then capped by max_levels.
    std::int32_t largest = std::max({image->m_desc.width, image->m_desc.height, 1});
    m_level_count = std::min(static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint32_t>(largest))),
                             max_levels);
    m_views.reserve(m_level_count);
    // Each view covers exactly one level, starting at `level`.
    for (std::uint32_t level = 0; level < m_level_count; ++level)
        m_views.push_back(
                gfx_create_image_view(image, format, m_swizzle, level, 1, base_layer, layer_count, array, usage));
}
