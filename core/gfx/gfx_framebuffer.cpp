/*
 * Derives a framebuffer's render area and size from the descriptions of its attachment images.
 */
#include "core/gfx/gfx_framebuffer.h"

#include <algorithm>

gfx_rect2d gfx_framebuffer::get_render_area()
{
    // Both sizes start at the largest value so each attachment can only shrink them; colour
    // 1920x1080 with depth 1024x1024 gives 1024x1080.
    std::uint32_t width = 0xffffffffu;
    std::uint32_t height = 0xffffffffu;
    auto take = [&](const gfx_bindable_image* image) {
        if (!image)
            return;
        width = std::min(width, static_cast<std::uint32_t>(image->m_desc.width));
        height = std::min(height, static_cast<std::uint32_t>(image->m_desc.height));
    };
    for (int index = 0; index < color_slots; ++index)
        take(get_output_attachment(index));
    take(get_depth_attachment());
    return {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

std::uint32_t gfx_framebuffer::get_width()
{
    // Only slot 0 is consulted; the other slots may differ in size.
    gfx_bindable_image* image = get_output_attachment(0);
    return image ? static_cast<std::uint32_t>(image->m_desc.width) : 0;
}

std::uint32_t gfx_framebuffer::get_height()
{
    gfx_bindable_image* image = get_output_attachment(0);
    return image ? static_cast<std::uint32_t>(image->m_desc.height) : 0;
}
