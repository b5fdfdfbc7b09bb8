/*
 * Gives textures their level count and their CPU upload path. `begin_specify` fixes the upload
 * format and the size of one layer. `upload_level` then writes each level into the backend's
 * staging memory at the offset returned by `map_upload_level`, compressing or converting it on the
 * way, and `end_specify` clears that state.
 */
#include "core/gfx/gfx_texture.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture_view.h"

#include <algorithm>
#include <bit>

std::uint32_t gfx_texture_level_count(const gfx_texture_desc& desc)
{
    if (!desc.mipmapped)
        return 1;
    // Taking the maximum with 1 keeps zero or negative sizes from producing a bit width of 0. For
    // example, 256×128×1 gives bit_width(256) = 9 levels.
    std::int32_t largest = std::max({desc.width, desc.height, desc.depth, 1});
    return static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint32_t>(largest)));
}

gfx_texture::gfx_texture(gfx_logical_device* device, std::string name, const gfx_texture_desc& desc,
                         const gfx_sampler_desc& sampler_desc)
    : gfx_bindable_image(device, std::move(name), nullptr, gfx_memory_image, desc, gfx_image_texture),
      m_sampler_desc(sampler_desc)
{
    // Render-target and dynamic textures get no CPU upload to wait for, so their waitable
    // completes at creation.
    if (desc.usage & (gfx_texture_usage::render_target | gfx_texture_usage::dynamic))
        mark_done();
}

gfx_object_handle<gfx_texture_view> gfx_texture::make_view(gfx_render_surface_format format, std::uint32_t base_mip,
                                                           std::int32_t mip_count, std::uint32_t base_layer,
                                                           std::int32_t layer_count, bool array, std::uint32_t usage)
{
    // Passes a swizzle of 0, which the header describes as the identity.
    return create_view(format, 0, base_mip, mip_count, base_layer, layer_count, array, usage);
}

void gfx_texture::begin_specify(gfx_specify_mode mode)
{
    m_specify_mode = mode;
    m_upload_format = m_desc.format;
    m_source_format = gfx_render_surface_format::none;
    // Only generic compressed formats change here: `m_upload_format` becomes the block format and
    // `m_source_format` the pixel format the caller supplies. For any other format the source
    // format stays `none`.
    gfx_resolve_compressed_format(m_upload_format, &m_source_format);
    const gfx_format_info& info = get_device()->get_format_info(m_upload_format);
    // The size is for one layer (layers = 1) over the full level count, in the upload format.
    m_upload_size = info.mip_chain_size(static_cast<std::uint32_t>(m_desc.width),
                                        static_cast<std::uint32_t>(m_desc.height),
                                        static_cast<std::uint32_t>(m_desc.depth), gfx_texture_level_count(m_desc), 1);
}

void gfx_texture::end_specify()
{
    m_specify_mode = gfx_specify_background;
    m_upload_format = gfx_render_surface_format::none;
    m_source_format = gfx_render_surface_format::none;
    m_upload_size = 0;
}

void gfx_texture::upload_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                               gfx_render_surface_format source_format, gfx_texture_upload& record)
{
    auto extent = [level](std::int32_t size) {
        // The size of a level is shifted right and clamped to at least 1; for example, width 100
        // at level 3 gives 12, and at level 7 gives 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max(size, 1)) >> level);
    };
    const std::uint32_t width = extent(m_desc.width);
    const std::uint32_t height = extent(m_desc.height);
    const std::uint32_t depth = extent(m_desc.depth);

    const gfx_format_info& upload_info = get_device()->get_format_info(m_upload_format);
    std::uint64_t offset = 0;
    // The backend returns the host address and writes the staging offset into `offset`, which the
    // record then carries.
    std::uint8_t* destination = map_upload_level(upload_info, layer, level, m_upload_size, offset);
    record.staging_offset = offset;
    record.level = level;
    record.layer = layer;
    record.width = width;
    record.height = height;
    record.depth = depth;

    // For a generic compressed texture the pixels are compressed from `m_source_format`, and the
    // `source_format` argument is not used. The blocks are already in the upload format, so the
    // copy below is a plain copy.
    if (m_source_format != gfx_render_surface_format::none) {
        std::unique_ptr<std::uint8_t[]> blocks =
            gfx_compress_blocks(pixels, width, height, m_source_format, m_upload_format);
        gfx_copy_texels(blocks.get(), upload_info, destination, upload_info, width, height, depth);
        return;
    }
    // Otherwise the pixels are converted from `source_format` into the upload format, unless the
    // two formats are the same.
    gfx_copy_texels(pixels, get_device()->get_format_info(source_format), destination, upload_info, width, height,
                    depth);
}
