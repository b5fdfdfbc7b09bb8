/*
 * Builds the description of a texture copy taken from part of a source and the copy regions for
 * it, and schedules that copy. `create_copy_of_texture` creates the new texture through its own
 * storage provider and registers the copy to run once the texture has storage. It then commits the
 * provider. The transfer is recorded with the next graphics submission through the transfer
 * coordinator.
 */
#include "core/gfx/gfx_texture_copy.h"

#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_transfer_coordinator.h"

#include <algorithm>

std::vector<gfx_image_copy_region> gfx_texture_copy_regions(const gfx_texture_desc& copy,
                                                            const gfx_texture_copy_descriptor& descriptor)
{
    // Clamps the size to at least 1 before shifting, so each level is at least one texel on every
    // side.
    auto extent = [](std::int32_t size, std::uint32_t level) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max(size, 1)) >> level);
    };
    // Only levels the new texture has: a copy without a mip chain has one.
    std::uint32_t levels = descriptor.keep_mips ? gfx_texture_level_count(copy) : 1;

    std::vector<gfx_image_copy_region> regions;
    for (std::uint32_t level = 0; level < levels; ++level) {
        gfx_image_copy_region region;
        // Source levels are offset by `base_level`, so destination level 0 reads the source level
        // that the copy's sizes were shifted to.
        region.src_mip = descriptor.base_level + level;
        region.src_layer = descriptor.first_layer;
        region.dst_mip = level;
        region.dst_layer = 0;
        // `layer_end` is used directly as the layer count, which matches the header's "number of
        // layers copied".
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
    // These references keep both textures alive until the continuation below has run.
    gfx_object::retain(source);
    gfx_object::retain(copy);
    // Runs in the immediate context once the copy's waitable completes, that is, once the copy has
    // storage.
    copy->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [=] {
        coordinator->enqueue(gfx_transfer_with_graphics, [=](gfx_transfer_encoder* encoder) {
            // The regions are computed from the copy's own description, so with keep_mips every
            // level of the new texture gets a region.
            encoder->copy_image(source, copy, gfx_texture_copy_regions(copy->m_desc, descriptor));
            encoder->keep_alive(source);
            encoder->keep_alive(copy);
        });
        // The references taken above are dropped as soon as the transfer has been enqueued.
        gfx_object::release(source);
        gfx_object::release(copy);
    }));
}

gfx_texture_desc gfx_texture_copy_desc(const gfx_texture_desc& source, const gfx_texture_copy_descriptor& descriptor)
{
    gfx_texture_desc desc = source;
    if (descriptor.base_level != 0) {
        auto shifted = [&](std::int32_t size) {
            // The shift is capped at 31 to keep it within the 32-bit width. For example, width 512
            // with base level 2 becomes 128, and a height of 1 stays 1.
            return std::max<std::int32_t>(
                1, static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(size, 1)) >>
                                             std::min<std::uint32_t>(descriptor.base_level, 31)));
        };
        desc.width = shifted(source.width);
        desc.height = shifted(source.height);
        desc.depth = shifted(source.depth);
    }
    if (!descriptor.keep_mips)
        desc.mipmapped = 0;
    const bool array_type = source.type == gfx_texture_2d_array || source.type == gfx_texture_2d_multisample_array ||
                            source.type == gfx_texture_cube_array;
    // Array types take the smaller of the requested layer range and the source's layers; every
    // other type gets one layer.
    desc.layers = array_type ? std::min(descriptor.layer_end - descriptor.first_layer, source.layers) : 1;
    return desc;
}

gfx_object_handle<gfx_texture> gfx_texture_factory::create_copy_of_texture(gfx_texture* source,
                                                                           const gfx_texture_copy_descriptor& descriptor)
{
    gfx_logical_device* device = source->get_device();
    // A provider of its own means that committing it creates storage for this copy alone.
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    // A source without a sampler (not sampled) passes on the description it was made with.
    const gfx_sampler_desc& sampler_desc =
        source->get_sampler() ? source->get_sampler()->get_desc() : source->get_sampler_desc();
    gfx_object_handle<gfx_texture> copy = create_texture(gfx_texture_copy_desc(source->m_desc, descriptor),
                                                         sampler_desc, source->get_name(), provider.get(), 0);
    // The copy is registered on the new texture before `commit` starts creating its storage.
    gfx_schedule_texture_copy(device->get_transfer_coordinator(), source, copy.get(), descriptor);
    provider->commit();
    return copy;
}
