#include "core/gfx/gfx_texture_copy.h"

#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer_coordinator.h"

#include <algorithm>
#include <bit>

std::vector<gfx_image_copy_region> gfx_texture_copy_regions(const gfx_texture_desc& copy,
                                                            const gfx_texture_copy_descriptor& descriptor)
{
    auto extent = [](std::int32_t size, std::uint32_t level) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max(size, 1)) >> level);
    };
    std::uint32_t largest = static_cast<std::uint32_t>(std::max({copy.width, copy.height, copy.depth, 1}));
    std::uint32_t levels = descriptor.keep_mips ? static_cast<std::uint32_t>(std::bit_width(largest)) : 1;

    std::vector<gfx_image_copy_region> regions;
    for (std::uint32_t level = 0; level < levels; ++level) {
        gfx_image_copy_region region;
        region.src_mip = descriptor.base_level + level;
        region.src_layer = descriptor.first_layer;
        region.dst_mip = level;
        region.dst_layer = 0;
        region.layer_count = descriptor.layer_end;
        region.width = extent(copy.width, level);
        region.height = extent(copy.height, level);
        region.depth = extent(copy.depth, level);
        regions.push_back(region);
    }
    return regions;
}

void gfx_schedule_texture_copy(gfx_transfer_coordinator* coordinator, gfx_texture* source, gfx_texture* copy,
                               const gfx_texture_copy_descriptor& descriptor)
{
    gfx_object::retain(source);
    gfx_object::retain(copy);
    copy->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [=] {
        coordinator->enqueue(gfx_transfer_with_graphics, [=](gfx_transfer_encoder* encoder) {
            encoder->copy_image(source, copy, gfx_texture_copy_regions(copy->m_desc, descriptor));
            encoder->keep_alive(source);
            encoder->keep_alive(copy);
        });
        gfx_object::release(source);
        gfx_object::release(copy);
    }));
}
